// Where the primary monitor lies in the root window, read from the server at every call: the
// resolution and layout can change while the program runs. Calling thread's connection only.
#pragma once
#include <optional>

#include "platform/x11/x11_connection.h"

namespace platform::x11 {

struct MonitorRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// The primary monitor; without one, the first monitor the server lists; without any, the whole
// screen. Empty only when the server answers nothing usable.
std::optional<MonitorRect> PrimaryMonitor(const Connection& conn);

// The two ways PrimaryMonitor asks, exposed so that both can be checked against one server.
// RandR 1.5 monitor list: one round trip, includes monitors a user defined.
std::optional<MonitorRect> PrimaryFromMonitorList(_XDisplay* display);
// RandR 1.2 resources: the primary output's CRTC, else the first active CRTC.
std::optional<MonitorRect> PrimaryFromResources(_XDisplay* display);

}  // namespace platform::x11
