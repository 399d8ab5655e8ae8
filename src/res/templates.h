// The dialog templates of the program, as data.
#pragma once
#include "framework/resources.h"

constexpr int IDCANCEL_ID = 2;  // the exit button carries the dialog's cancel command

DialogTemplate MainDialogTemplate();
DialogTemplate AboutDialogTemplate();
DialogTemplate SetupDialogTemplate();
DialogTemplate SequenceDialogTemplate();
ImageResource TargetBitmap();
ImageResource ApplicationIcon();
