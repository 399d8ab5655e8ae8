// The mouse capture of a dialog, on the platform's pointer capture: while a dialog holds it, each
// button release anywhere on the desktop reaches that dialog's PreTranslateMessage as a message
// addressed to it. Window thread only.
#pragma once
#include "platform/types.h"

class CDialog;

// Gives the capture to window; returns the dialog that held it before (or null). When the desktop
// refuses the pointer, the dialog still counts as the holder but sees only the releases over itself.
CDialog* SetCapture(CDialog* window);
// Ends the capture of whichever dialog holds it; FALSE when none did.
BOOL ReleaseCapture();
CDialog* GetCapture();
