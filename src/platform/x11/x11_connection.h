// The calling thread's own connection to the X server, opened on first use from $DISPLAY and closed
// when the thread ends. Xlib connections are not shared between threads, so none is locked.
// Internal to the x11 backend; each thread sees only its own.
#pragma once
#include <optional>

struct _XDisplay;  // Xlib's Display, named without Xlib's headers.

namespace platform::x11 {

// A monitor's rectangle in root-window pixels.
struct MonitorRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

struct Connection {
  _XDisplay* display = nullptr;
  bool hasXTest = false;
  // RandR version, 0.0 when the server has none.
  int randrMajor = 0;
  int randrMinor = 0;
  // The primary monitor as last read from the server; emptied when the server reports a change of
  // screen layout (the connection listens for those from the start).
  std::optional<MonitorRect> primary;
};

// The thread's connection, or nullptr when no display can be opened (not retried on this thread).
Connection* ThreadConnection();

// Takes in the events the server has already sent to this connection, without a round trip:
// keyboard mapping changes are applied, and any change of screen layout empties conn.primary.
void TakePendingEvents(Connection& conn);

}  // namespace platform::x11
