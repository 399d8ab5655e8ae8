/*
 * Changes the monitors and resolution of a running X server through RandR and puts them back
 * afterwards. Open must succeed before the other methods are used, since they take display_
 * without a check. Add notes each monitor's name and SetResolution notes the first mode it
 * replaces; the destructor works from those notes. Changes end with XSync, so the server has
 * processed them when a method returns.
 */
#include "monitor_layout.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

namespace tapora::e2e {
namespace {

// Drives the screen's first CRTC with the mode, resizing the screen to match. The CRTC is switched
// off while the screen changes size, so that it never lies outside the screen.
void SetMode(Display* dpy, RRMode mode, int width, int height) {
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  XRRSetCrtcConfig(dpy, res, res->crtcs[0], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
  // The last two sizes are millimetres; four pixels to one makes 1920 pixels 480 mm, about 102
  // dpi.
  XRRSetScreenSize(dpy, root, width, height, width / 4, height / 4);
  XRRSetCrtcConfig(dpy, res, res->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &res->outputs[0], 1);
  XRRFreeScreenResources(res);
  XSync(dpy, False);
}

}  // namespace

MonitorLayout::~MonitorLayout() {
  if (display_ == nullptr) return;
  for (const Atom name : added_) XRRDeleteMonitor(display_, DefaultRootWindow(display_), name);
  // Zero means SetResolution recorded no mode, so there is nothing to restore.
  if (originalMode_ != 0) SetMode(display_, originalMode_, originalWidth_, originalHeight_);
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
  // Puts the version into one number: 1.4 gives 104 and is refused, 1.5 gives 105 and 2.0 gives
  // 200. A failed Open leaves the connection to the destructor.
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
    // Without any output the monitor is still added, but with none attached.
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
  // Taken before XRRFreeMonitors releases m.
  added_.push_back(m->name);
  XRRFreeMonitors(m);
  XSync(dpy, False);
}

void MonitorLayout::SetResolution(int width, int height) {
  Display* dpy = display_;
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  // Only the first change records the mode, so several calls still lead back to the starting one.
  if (originalMode_ == 0) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[0]);
    originalMode_ = crtc->mode;
    originalWidth_ = static_cast<int>(crtc->width);
    originalHeight_ = static_cast<int>(crtc->height);
    XRRFreeCrtcInfo(crtc);
  }
  RRMode mode = 0;
  for (int i = 0; i < res->nmode && mode == 0; ++i) {
    if (static_cast<int>(res->modes[i].width) == width && static_cast<int>(res->modes[i].height) == height) {
      mode = res->modes[i].id;
    }
  }
  if (mode == 0) {
    std::string name = "TAPORA_" + std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info;
    std::memset(&info, 0, sizeof info);
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    // Totals equal to the visible size leave no blanking, so the dot clock is simply width x
    // height x 60 for 60 Hz: 1280x720 gives 55296000.
    info.hTotal = info.width;
    info.vTotal = info.height;
    info.dotClock = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    mode = XRRCreateMode(dpy, root, &info);
    // A CRTC can drive an output only with a mode that the output lists.
    XRRAddOutputMode(dpy, res->outputs[0], mode);
  }
  XRRFreeScreenResources(res);
  SetMode(dpy, mode, width, height);
}

void MonitorLayout::WarpPointer(int x, int y) {
  // With no source window the pointer moves wherever it was, and the root as destination makes x
  // and y absolute.
  XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

}  // namespace tapora::e2e
