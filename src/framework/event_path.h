// The framework's end of the platform's event path (platform/events.h): the window backend watches
// the descriptors the platform names, and what the platform reports becomes window messages to
// live dialogs (hotkeys: WM_HOTKEY, sent at once, so that they act also while a message box or
// another dialog of the program runs its modal loop; the desktop taking back our input:
// WM_INPUTTAKENBACK to the main window, the first one created). Window thread.
#pragma once
#include <vector>

class CDialog;

namespace framework {

// Hands the platform the framework's sink; the first call does it, later calls do nothing.
// Called once the window system is up (the program's entry, and every modal run for the tests).
void ConnectPlatformEvents();

// A dialog's window exists from WindowCreated to WindowDestroyed; its hotkeys go with it.
void WindowCreated(CDialog* dialog);
void WindowDestroyed(CDialog* dialog);
// The dialogs whose windows exist, in the order they were created.
const std::vector<CDialog*>& LiveWindows();

}  // namespace framework
