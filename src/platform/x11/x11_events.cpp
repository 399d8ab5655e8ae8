// The x11 backend's end of the event path: the framework's sink, and the X error handler that goes
// in once the toolkit has installed its own.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_events.h"

#include "platform/x11/x11_errors.h"

namespace platform::x11 {
namespace {
EventSink* g_sink = nullptr;
}  // namespace

EventSink* AttachedSink() { return g_sink; }


void AttachEventSink(EventSink* sink) {
  x11::InstallErrorHandler();
  x11::g_sink = sink;
}

}  // namespace platform::x11
