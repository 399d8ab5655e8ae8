// The pointer capture that picking a point uses: while the program holds it, button presses and
// releases anywhere on the desktop reach only the program, and each release is reported to the
// handler on the window thread. Window thread only.
#pragma once
#include <functional>

#include "platform/types.h"

namespace platform {

// A button was released: message is WM_LBUTTONUP, WM_RBUTTONUP or WM_MBUTTONUP; pt is where, in
// the cursor's coordinates (GetCursorPos).
using ReleaseHandler = std::function<void(UINT message, POINT pt)>;

// Takes the pointer for the program (or keeps it, with the new handler). False when the desktop
// refuses, typically because another program holds it; nothing is reported then.
bool CapturePointer(ReleaseHandler onRelease);
// Gives the pointer back; nothing more is reported.
void ReleasePointer();

}  // namespace platform
