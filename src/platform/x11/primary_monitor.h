// Where the primary monitor lies in the root window. The resolution and layout can change while the
// program runs: the answer is kept on the connection and asked for again once the server reports a
// change. Calling thread's connection only.
#pragma once
#include <optional>

#include "platform/x11/x11_connection.h"

namespace platform::x11 {

// The primary monitor; without one, the first monitor the server lists; without any, the whole
// screen. Empty only when the server answers nothing usable (asked again at the next call).
std::optional<MonitorRect> PrimaryMonitor(Connection& conn);

// The two ways PrimaryMonitor asks, exposed so that both can be checked against one server.
// RandR 1.5 monitor list: one round trip, includes monitors a user defined.
std::optional<MonitorRect> PrimaryFromMonitorList(_XDisplay* display);
// RandR 1.2 resources: the primary output's CRTC, else the first active CRTC.
std::optional<MonitorRect> PrimaryFromResources(_XDisplay* display);

}  // namespace platform::x11
