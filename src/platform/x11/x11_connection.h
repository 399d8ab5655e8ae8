// The calling thread's own connection to the X server, opened on first use from $DISPLAY and closed
// when the thread ends. Xlib connections are not shared between threads, so none is locked.
// Internal to the x11 backend; each thread sees only its own.
#pragma once

struct _XDisplay;  // Xlib's Display, named without Xlib's headers.

namespace platform::x11 {

struct Connection {
  _XDisplay* display = nullptr;
  bool hasXTest = false;
  // RandR version, 0.0 when the server has none.
  int randrMajor = 0;
  int randrMinor = 0;
};

// The thread's connection, or nullptr when no display can be opened (not retried on this thread).
Connection* ThreadConnection();

}  // namespace platform::x11
