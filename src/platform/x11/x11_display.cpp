#include "platform/x11/x11_display.h"
#include "platform/desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace platform::x11 {

bool DisplayAvailable(std::string* why) {
  // Xlib is used from several threads; libX11 1.8 locks by default, older ones only when told,
  // and only before any other call.
  XInitThreads();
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
