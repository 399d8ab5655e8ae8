#include "platform/x11/x11_display.h"
#include "platform/desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace platform::x11 {

bool DisplayAvailable(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    if (why != nullptr) *why = "DISPLAY is not set";
    return false;
  }
  // A connection of its own, closed again: the threads open theirs when they first need one.
  Display* dpy = XOpenDisplay(name);
  if (dpy == nullptr) {
    if (why != nullptr) *why = std::string("cannot open display \"") + name + "\"";
    return false;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  const bool xtest = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor) != 0;
  XCloseDisplay(dpy);
  if (!xtest) {
    if (why != nullptr) *why = std::string("display \"") + name + "\" has no XTEST extension";
    return false;
  }
  if (why != nullptr) why->clear();
  return true;
}

}  // namespace platform::x11

namespace platform {

bool DesktopAvailable(std::string* why) { return x11::DisplayAvailable(why); }

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') || (session != nullptr && std::string(session) == "wayland");
}

}  // namespace platform
