// The sink the framework attached (platform/events.h), for the x11 backend's connections that
// report upward. Window thread.
#pragma once
#include "platform/events.h"

namespace platform::x11 {

// Null until the window system has attached its sink.
EventSink* AttachedSink();

}  // namespace platform::x11
