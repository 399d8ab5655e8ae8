// The Wayland backend's guardian (platform/posix/guardian_process.h): the program's side of it,
// which tells it what happens and keeps the marker of the compositor changes, and the undo the
// guardian process runs. Internal to the wlroots backend.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/wlroots/wlroots_marker.h"

namespace platform::wlroots {

// The program's side, a piece of the backend's state. Each report is a no-op while no guardian runs
// (before Start, when it could not be started, after Dismiss). Any thread.
class WlrootsGuardian {
 public:
  WlrootsGuardian() = default;
  ~WlrootsGuardian();
  WlrootsGuardian(const WlrootsGuardian&) = delete;
  WlrootsGuardian& operator=(const WlrootsGuardian&) = delete;

  // Forks the guardian, once, while the process has one thread; first puts back what processes
  // that are gone left held or changed in this compositor.
  // swayIpc: whether sway's IPC answered, so that bindings and the repeat rate may need undoing.
  // waylandDisplay: the Wayland display the program is on (a name in XDG_RUNTIME_DIR, or a path).
  void Start(bool swayIpc, const std::string& waylandDisplay);
  // The clean end: the guardian leaves without undoing anything, and the files go.
  void Dismiss();

  // Before the compositor is told of a press, and after it is told of the release. Keys by xkb
  // keycode, buttons by their evdev code (BTN_LEFT...).
  void KeyDown(unsigned xkbKeycode);
  void KeyUp(unsigned xkbKeycode);
  void ButtonDown(unsigned evdevButton);
  void ButtonUp(unsigned evdevButton);

  // Every binding we hold now, as what follows "unbindsym " to remove it; after each change.
  void Bindings(const std::vector<std::string>& unbindTexts);
  // Before the repeat rate of virtual keyboards is changed, and once it is back.
  void RepeatChange(int oldRate);
  void RepeatRestored();

  struct SharedState;

 private:
  void WriteMarkerLocked();

  // Shared with the guardian process: what is held now.
  SharedState* state_ = nullptr;
  std::string heldPath_;
  // The program's side of the marker; the guardian's copy is the file.
  std::mutex mu_;
  CompositorChanges changes_;
};

// In the guardian process, and at a start for what a gone process left: sends the compositor the
// commands that remove the bindings and put the rate back.
void UndoCompositorChanges(const CompositorChanges& changes);

}  // namespace platform::wlroots
