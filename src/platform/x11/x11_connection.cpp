#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {
namespace {

// Asks the server to report every change that can move or resize the primary monitor, so that its
// rectangle can be kept between calls instead of asked for at each one.
void ListenForLayoutChanges(Display* dpy, int randrVersion) {
  const Window root = DefaultRootWindow(dpy);
  // ConfigureNotify on the root: the root resized, or a RandR 1.5 monitor set or deleted (those
  // changes send no RandR event).
  XSelectInput(dpy, root, StructureNotifyMask);
  if (randrVersion >= 102) {
    XRRSelectInput(dpy, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else if (randrVersion > 0) {
    XRRSelectInput(dpy, root, RRScreenChangeNotifyMask);
  }
}

class ThreadLocalConnection {
 public:
  ThreadLocalConnection() {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return;
    conn_.display = dpy;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    conn_.hasXTest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor) != 0;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor)) {
      conn_.randrMajor = major;
      conn_.randrMinor = minor;
    }
    // Before anything is read, so that no change can fall between a read and the listening.
    ListenForLayoutChanges(dpy, conn_.randrMajor * 100 + conn_.randrMinor);
  }
  ~ThreadLocalConnection() {
    if (conn_.display != nullptr) XCloseDisplay(conn_.display);
  }
  ThreadLocalConnection(const ThreadLocalConnection&) = delete;
  ThreadLocalConnection& operator=(const ThreadLocalConnection&) = delete;

  Connection* Get() { return conn_.display != nullptr ? &conn_ : nullptr; }

 private:
  Connection conn_;
};

}  // namespace

Connection* ThreadConnection() {
  // Per thread by nature: an Xlib connection is never shared between threads. Lasts until the
  // thread ends.
  thread_local ThreadLocalConnection connection;
  return connection.Get();
}

void TakePendingEvents(Connection& conn) {
  Display* dpy = conn.display;
  // QueuedAfterReading reads what already sits in the socket and never waits for the server.
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else {
      // Only layout events are selected here; Xlib's idea of the screen size follows them too.
      XRRUpdateConfiguration(&event);
      conn.primary.reset();
    }
  }
}

}  // namespace platform::x11
