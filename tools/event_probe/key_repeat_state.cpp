// tapora-key-repeat-state: prints the XKB RepeatKeys control of every keyboard device of the X
// display, one line each: "<device id> on|off <device name>". For the end-to-end tests, which check
// that the program leaves the repeat of every keyboard as it found it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fputs("tapora-key-repeat-state: cannot open the display\n", stderr);
    return 1;
  }
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, &opcode, &event, &error, &major, &minor)) {
    std::fputs("tapora-key-repeat-state: no XKB\n", stderr);
    return 1;
  }
  major = 2;
  minor = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(dpy, &major, &minor) != Success) {
    std::fputs("tapora-key-repeat-state: no XInput 2\n", stderr);
    return 1;
  }
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllDevices, &count);
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const XIDeviceInfo& d = devices[i];
    if (d.use != XIMasterKeyboard && d.use != XISlaveKeyboard) continue;
    XkbDescPtr xkb = XkbAllocKeyboard();
    xkb->device_spec = static_cast<unsigned short>(d.deviceid);
    if (XkbGetControls(dpy, XkbControlsEnabledMask, xkb) == Success && xkb->ctrls != nullptr) {
      std::printf("%d %s %s\n", d.deviceid, (xkb->ctrls->enabled_ctrls & XkbRepeatKeysMask) ? "on" : "off", d.name);
    } else {
      status = 1;
    }
    XkbFreeKeyboard(xkb, 0, True);
  }
  XIFreeDeviceInfo(devices);
  XCloseDisplay(dpy);
  return status;
}
