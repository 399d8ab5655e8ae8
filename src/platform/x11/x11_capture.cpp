#include "platform/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <utility>

#include "platform/input_messages.h"
#include "platform/x11/primary_monitor.h"
#include "platform/x11/x11_connection.h"

namespace platform::x11 {

struct PointerCapture::Grab {
  Display* display = nullptr;
  Cursor cursor = 0;
  ReleaseHandler onRelease;
};

PointerCapture::PointerCapture(EventPath& events) : events_(events) {}

PointerCapture::~PointerCapture() { Release(); }

void PointerCapture::ReadEvents() {
  while (grab_ && XPending(grab_->display) > 0) {
    XEvent event;
    XNextEvent(grab_->display, &event);
    if (event.type != ButtonRelease) continue;
    UINT message = 0;
    switch (event.xbutton.button) {
      case Button1: message = WM_LBUTTONUP; break;
      case Button2: message = WM_MBUTTONUP; break;
      case Button3: message = WM_RBUTTONUP; break;
      default: continue;  // wheel steps and extra buttons
    }
    POINT pt{event.xbutton.x_root, event.xbutton.y_root};
    if (Connection* conn = ThreadConnection()) {
      if (const std::optional<MonitorRect> primary = PrimaryMonitor(*conn)) {
        pt.x -= primary->x;
        pt.y -= primary->y;
      }
    }
    // The handler may end the capture, and with it this connection.
    const ReleaseHandler handler = grab_->onRelease;
    handler(message, pt);
  }
}

bool PointerCapture::Capture(ReleaseHandler onRelease) {
  if (grab_) {
    grab_->onRelease = std::move(onRelease);
    return true;
  }
  if (!events_.Attached()) return false;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  const Cursor cursor = XCreateFontCursor(dpy, XC_crosshair);
  // owner_events off: every press and release comes to this connection, none to the window under it.
  const int status = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask | ButtonReleaseMask,
                                  GrabModeAsync, GrabModeAsync, None, cursor, CurrentTime);
  if (status != GrabSuccess) {
    XFreeCursor(dpy, cursor);
    XCloseDisplay(dpy);
    return false;
  }
  grab_ = std::make_unique<Grab>(Grab{dpy, cursor, std::move(onRelease)});
  events_.Watch(ConnectionNumber(dpy), [this] { ReadEvents(); });
  // The grab's reply may have brought events along into Xlib's queue.
  events_.CallSoon([this] { ReadEvents(); });
  return true;
}

void PointerCapture::Release() {
  if (!grab_) return;
  Display* dpy = grab_->display;
  events_.Unwatch(ConnectionNumber(dpy));
  XUngrabPointer(dpy, CurrentTime);
  if (grab_->cursor != 0) XFreeCursor(dpy, grab_->cursor);
  XCloseDisplay(dpy);
  grab_.reset();
}

}  // namespace platform::x11
