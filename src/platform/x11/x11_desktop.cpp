#include "platform/x11/x11_desktop.h"

#include <cstdlib>
#include <string>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_repeat_marker.h"

namespace platform::x11 {

X11Desktop::X11Desktop() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return;
  guardian_.Start(display);
  ApplyStaleRepeatMarkers();
}

X11Desktop::~X11Desktop() { Close(); }

void X11Desktop::AttachEventSink(EventSink* sink) {
  InstallErrorHandler();
  events_.Attach(sink);
}

void X11Desktop::Close() {
  if (closed_) return;
  closed_ = true;
  // The window system's loop and its watches are gone with it: nothing more goes to the sink.
  events_.Detach();
  hotKeys_.Close();
  capture_.Release();
  hooks_.Close();
  keyRepeat_.Restore();
  if (guardian_.HoldsInput()) {
    if (Connection* conn = ThreadConnection()) guardian_.ReleaseHeld(conn->display);
  }
  guardian_.Dismiss();
}

}  // namespace platform::x11
