#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {
namespace {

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
  thread_local ThreadLocalConnection connection;
  return connection.Get();
}

}  // namespace platform::x11
