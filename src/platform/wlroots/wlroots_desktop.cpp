#include "platform/wlroots/wlroots_desktop.h"

#include "platform/wayland_client/wl_connection.h"

namespace platform::wlroots {

WlrootsDesktop::WlrootsDesktop(bool swayIpc)
    : swayIpc_(swayIpc), core_(sink_, guardian_), hotKeys_(sink_, guardian_), keyRepeat_(guardian_) {
  // No binding sees the hotkey's own modifiers go up: once its key is up, a run's clicks must not
  // carry a Ctrl the user is still letting go of.
  hotKeys_.OnKeyReleased([this] { core_.AssertOwnModifiers(); });
}

WlrootsDesktop::~WlrootsDesktop() { EndCleanly(); }

void WlrootsDesktop::StartGuardian() { guardian_.Start(swayIpc_, wayland::DisplayName()); }

void WlrootsDesktop::AttachEventSink(EventSink* sink) {
  sink_.Attach(sink);
  // Made at the first event, the devices' set-up (keymap, round trips) would make it leave tens of
  // ms late, and sway would hand the focused window our keymap just before it.
  core_.MakeInputDevices();
}

void WlrootsDesktop::EndCleanly() {
  if (ended_) return;
  ended_ = true;
  core_.ReleasePointer();
  core_.ReleaseHeldInput();
  hotKeys_.ReleaseAll();
  keyRepeat_.Restore();
  guardian_.Dismiss();
}

}  // namespace platform::wlroots
