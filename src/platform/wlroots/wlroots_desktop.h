// The wlroots backend's state, in one object that the table's Open makes and its Close destroys
// (wlroots_backend.cpp): every connection, device, binding and setting the backend holds, each in
// the member that has it, and the event sink they share.
#pragma once

#include "platform/events.h"
#include "platform/wayland_client/event_sink_slot.h"
#include "platform/wlroots/sway_hotkeys.h"
#include "platform/wlroots/sway_key_repeat.h"
#include "platform/wlroots/wlroots_core.h"
#include "platform/wlroots/wlroots_guardian.h"

namespace platform::wlroots {

using wayland::SinkSlot;

class WlrootsDesktop {
 public:
  // swayIpc: whether sway's IPC answered at the opening. Without it the backend still injects and
  // picks, and the user binds a key to the program's command line. Connects to nothing yet.
  explicit WlrootsDesktop(bool swayIpc);
  // The clean end, unless EndCleanly came first.
  ~WlrootsDesktop();
  WlrootsDesktop(const WlrootsDesktop&) = delete;
  WlrootsDesktop& operator=(const WlrootsDesktop&) = delete;

  // Forks the guardian: while the process has one thread.
  void StartGuardian();
  // The window system is up (events.h): its members may watch descriptors through sink, and the
  // devices are made now, not at the first event. Window thread.
  void AttachEventSink(EventSink* sink);
  // Gives back what the compositor was given (the pick's overlays, held keys and buttons, sway's
  // bindings, the repeat rate) and then lets the guardian go. Once; later calls do nothing.
  void EndCleanly();

  bool SwayIpc() const { return swayIpc_; }
  WlrootsCore& Core() { return core_; }
  SwayHotKeys& HotKeys() { return hotKeys_; }
  SwayKeyRepeat& KeyRepeat() { return keyRepeat_; }

 private:
  const bool swayIpc_;
  bool ended_ = false;
  SinkSlot sink_;
  // First made and last gone: every other member reports to it.
  WlrootsGuardian guardian_;
  WlrootsCore core_;
  SwayHotKeys hotKeys_;
  SwayKeyRepeat keyRepeat_;
};

}  // namespace platform::wlroots
