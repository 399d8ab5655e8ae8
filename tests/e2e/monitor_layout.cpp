#include "monitor_layout.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tapora::e2e {

MonitorLayout::~MonitorLayout() {
  if (display_ == nullptr) return;
  for (const Atom name : added_) XRRDeleteMonitor(display_, DefaultRootWindow(display_), name);
  XCloseDisplay(display_);
}

bool MonitorLayout::Open(std::string* why) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    *why = "no display";
    return false;
  }
  int major = 0;
  int minor = 0;
  if (!XRRQueryVersion(display_, &major, &minor) || major * 100 + minor < 105) {
    *why = "the server lacks RandR 1.5 monitors";
    return false;
  }
  return true;
}

void MonitorLayout::Add(const char* name, bool primary, platform::x11::MonitorRect rect, bool takesOutput) {
  Display* dpy = display_;
  const Window root = DefaultRootWindow(dpy);
  RROutput output = 0;
  if (takesOutput) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
    if (res != nullptr && res->noutput > 0) output = res->outputs[0];
    if (res != nullptr) XRRFreeScreenResources(res);
  }
  XRRMonitorInfo* m = XRRAllocateMonitor(dpy, output != 0 ? 1 : 0);
  m->name = XInternAtom(dpy, name, False);
  m->primary = primary ? True : False;
  m->x = rect.x;
  m->y = rect.y;
  m->width = rect.width;
  m->height = rect.height;
  m->mwidth = rect.width / 4;
  m->mheight = rect.height / 4;
  if (output != 0) m->outputs[0] = output;
  XRRSetMonitor(dpy, root, m);
  added_.push_back(m->name);
  XRRFreeMonitors(m);
  XSync(dpy, False);
}

void MonitorLayout::WarpPointer(int x, int y) {
  XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

}  // namespace tapora::e2e
