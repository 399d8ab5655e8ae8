// The X11 backend's state, in one object from its table's Open to its Close (x11_backend.cpp), in
// the manner of GLFW's and SDL's platform state. Each piece of the backend is a member, and the
// event sink is held here once. What is left outside is the process's by nature: the X error
// handler (x11_errors.cpp) and each thread's own connection (x11_connection.cpp).
#pragma once

#include "platform/events.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_guardian.h"
#include "platform/x11/x11_hooks.h"
#include "platform/x11/x11_hotkeys.h"
#include "platform/x11/x11_key_repeat.h"

namespace platform::x11 {

class X11Desktop {
 public:
  // While the process has one thread: gives back what instances that are gone left on $DISPLAY
  // (held input, the key repeat) and forks the guardian.
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // The window system is up: installs the program's X error handler, which the toolkit's set-up
  // can no longer replace, and reports through sink from now on.
  void AttachEventSink(EventSink* sink);

  // The clean end, after the window system has ended: every hotkey grab, the pointer grab, the
  // recording, the key repeat and whatever synthetic input still holds are given back, then the
  // guardian is let go. Later calls do nothing.
  void Close();

  Guardian& guardian() { return guardian_; }
  SyntheticKeyRepeat& keyRepeat() { return keyRepeat_; }
  HotKeys& hotKeys() { return hotKeys_; }
  PointerCapture& capture() { return capture_; }
  Hooks& hooks() { return hooks_; }

 private:
  // First: the pieces below report through it until they are gone.
  EventPath events_;
  Guardian guardian_;
  SyntheticKeyRepeat keyRepeat_{guardian_};
  HotKeys hotKeys_{events_};
  PointerCapture capture_{events_};
  Hooks hooks_{events_};
  bool closed_ = false;
};

}  // namespace platform::x11
