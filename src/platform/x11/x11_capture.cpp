// The pointer capture on X: an active pointer grab on a connection of its own, whose events the
// window thread reads, so that the press and release reach no other client.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <memory>

#include "platform/x11/x11_backend.h"
#include "platform/capture.h"
#include "platform/input_messages.h"
#include "platform/x11/primary_monitor.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_events.h"

namespace platform::x11 {
namespace {

struct PointerGrab {
  Display* display = nullptr;
  Cursor cursor = 0;
  ReleaseHandler onRelease;
};

std::unique_ptr<PointerGrab>& CurrentGrab() {
  static std::unique_ptr<PointerGrab> grab;
  return grab;
}

void CloseGrab(std::unique_ptr<PointerGrab>& grab) {
  Display* dpy = grab->display;
  XUngrabPointer(dpy, CurrentTime);
  if (grab->cursor != 0) XFreeCursor(dpy, grab->cursor);
  XCloseDisplay(dpy);
  grab.reset();
}

void ReadGrabEvents() {
  std::unique_ptr<PointerGrab>& grab = CurrentGrab();
  while (grab && XPending(grab->display) > 0) {
    XEvent event;
    XNextEvent(grab->display, &event);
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
    const ReleaseHandler handler = grab->onRelease;
    handler(message, pt);
  }
}

}  // namespace

bool CapturePointer(ReleaseHandler onRelease) {
  std::unique_ptr<x11::PointerGrab>& grab = x11::CurrentGrab();
  if (grab) {
    grab->onRelease = std::move(onRelease);
    return true;
  }
  EventSink* sink = x11::AttachedSink();
  if (sink == nullptr) return false;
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
  grab = std::make_unique<x11::PointerGrab>(x11::PointerGrab{dpy, cursor, std::move(onRelease)});
  sink->WatchDescriptor(ConnectionNumber(dpy), x11::ReadGrabEvents);
  // The grab's reply may have brought events along into Xlib's queue.
  sink->CallSoon(x11::ReadGrabEvents);
  return true;
}

void ReleasePointer() {
  std::unique_ptr<x11::PointerGrab>& grab = x11::CurrentGrab();
  if (!grab) return;
  x11::AttachedSink()->UnwatchDescriptor(ConnectionNumber(grab->display));
  x11::CloseGrab(grab);
}

}  // namespace platform::x11
