// What the Wayland backend's guardian (platform/posix/guardian_process.h) learns as it happens, and
// the compositor changes that its marker keeps. Each call is a no-op when no guardian was started.
// Internal to the wayland backend; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform::wlroots {

// Before the compositor is told of a press, and after it is told of the release. Keys by xkb
// keycode, buttons by their evdev code (BTN_LEFT...).
void GuardKeyDown(unsigned xkbKeycode);
void GuardKeyUp(unsigned xkbKeycode);
void GuardButtonDown(unsigned evdevButton);
void GuardButtonUp(unsigned evdevButton);

// Every binding we hold now, as what follows "unbindsym " to remove it; after each change.
void GuardBindings(const std::vector<std::string>& unbindTexts);
// Before the repeat rate of virtual keyboards is changed, and once it is back.
void GuardRepeatChange(int oldRate);
void GuardRepeatRestored();

// swayIpc: whether sway's IPC answered, so that bindings and the repeat rate may need undoing.
// waylandDisplay: the Wayland display the program is on (a name in XDG_RUNTIME_DIR, or a path).
void StartGuardian(bool swayIpc, const std::string& waylandDisplay);
void DismissGuardian();

struct CompositorChanges;
// Sends the compositor the commands that remove the bindings and put the rate back.
void UndoCompositorChanges(const CompositorChanges& changes);

}  // namespace platform::wlroots
