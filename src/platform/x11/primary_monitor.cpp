/*
 * Finds the primary monitor's rectangle through RandR, by the monitor list or by outputs and CRTCs
 * depending on the version, and falls back to the whole root window. PrimaryMonitor keeps the
 * answer in the connection, so the server is asked again only while conn.primary is empty.
 */
#include "platform/x11/primary_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {
namespace {

std::optional<MonitorRect> CrtcRect(Display* dpy, XRRScreenResources* res, RRCrtc crtc) {
  XRRCrtcInfo* info = XRRGetCrtcInfo(dpy, res, crtc);
  if (info == nullptr) return std::nullopt;
  std::optional<MonitorRect> rect;
  // A CRTC that drives nothing has no mode and gives no rectangle.
  if (info->mode != 0 && info->width > 0 && info->height > 0) {
    rect = MonitorRect{info->x, info->y, static_cast<int>(info->width), static_cast<int>(info->height)};
  }
  XRRFreeCrtcInfo(info);
  return rect;
}

std::optional<MonitorRect> ReadPrimaryMonitor(const Connection& conn) {
  Display* dpy = conn.display;
  std::optional<MonitorRect> rect;
  // One number to compare: 1.5 becomes 105, 1.6 becomes 106. Below 102 only the root's size is
  // used.
  const int version = conn.randrMajor * 100 + conn.randrMinor;
  if (version >= 105) {
    rect = PrimaryFromMonitorList(dpy);
  } else if (version >= 102) {
    rect = PrimaryFromResources(dpy);
  }
  // A RandR path that found nothing also goes on to the root window.
  if (rect) return rect;
  // The root's size as it is now (the connection's setup data would be stale after a resize).
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &width, &height, &border, &depth) ||
      width == 0 || height == 0) {
    return std::nullopt;
  }
  return MonitorRect{0, 0, static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

std::optional<MonitorRect> PrimaryFromMonitorList(_XDisplay* display) {
  Display* dpy = display;
  int count = 0;
  // True asks for active monitors only.
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  if (monitors == nullptr) return std::nullopt;
  std::optional<MonitorRect> rect;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.width <= 0 || m.height <= 0) continue;
    // The first usable monitor stands in until a primary one replaces it. With 1920x1080 at 0,0
    // and a primary 2560x1440 at 1920,0, the second wins; with no primary, the first stays.
    if (m.primary || !rect) rect = MonitorRect{m.x, m.y, m.width, m.height};
    if (m.primary) break;
  }
  XRRFreeMonitors(monitors);
  return rect;
}

std::optional<MonitorRect> PrimaryFromResources(_XDisplay* display) {
  Display* dpy = display;
  const Window root = DefaultRootWindow(dpy);
  // The "current" variant answers from the server's state without probing the outputs.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (res == nullptr) return std::nullopt;
  std::optional<MonitorRect> rect;
  if (const RROutput primary = XRRGetOutputPrimary(dpy, root); primary != 0) {
    if (XRROutputInfo* output = XRRGetOutputInfo(dpy, res, primary)) {
      // The primary output may be switched off and have no CRTC; rect then stays empty for the
      // loop below.
      if (output->crtc != 0) rect = CrtcRect(dpy, res, output->crtc);
      XRRFreeOutputInfo(output);
    }
  }
  // Without a usable primary, the first CRTC showing something is taken, in the server's order.
  for (int i = 0; !rect && i < res->ncrtc; ++i) rect = CrtcRect(dpy, res, res->crtcs[i]);
  XRRFreeScreenResources(res);
  return rect;
}

std::optional<MonitorRect> PrimaryMonitor(Connection& conn) {
  // Events come first, so that whatever their handling does to conn.primary counts for this call.
  TakePendingEvents(conn);
  // A failed read leaves it empty, so the next call tries again.
  if (!conn.primary) conn.primary = ReadPrimaryMonitor(conn);
  return conn.primary;
}

}  // namespace platform::x11
