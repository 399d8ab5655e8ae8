// tapora-focus-client: a plain X client with a window that holds the input focus, as the program a
// user works in while hotkeys act. It prints every key and button event its window receives:
//
//   <kind> <detail> <x> <y> <state> <server_time_ms>
//
// kind is kpress, krelease, bpress or brelease; detail the button number or the keycode's first
// keysym name; x, y the position in the window; state the modifier and button mask the event carried.
// Writes "ready" to --ready FILE once the window is mapped and has the focus. Ends on SIGTERM.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char* kUsage = "usage: tapora-focus-client --out FILE --ready FILE [--geometry X,Y,W,H]\n";

}  // namespace

int main(int argc, char** argv) {
  const char* outPath = nullptr;
  const char* readyPath = nullptr;
  int x = 100, y = 100, w = 200, h = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--out") == 0) outPath = argv[i + 1];
    else if (std::strcmp(argv[i], "--ready") == 0) readyPath = argv[i + 1];
    else if (std::strcmp(argv[i], "--geometry") == 0 && std::sscanf(argv[i + 1], "%d,%d,%d,%d", &x, &y, &w, &h) == 4) continue;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (outPath == nullptr || readyPath == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  FILE* out = std::fopen(outPath, "w");
  Display* dpy = XOpenDisplay(nullptr);
  if (out == nullptr || dpy == nullptr) {
    std::fputs("tapora-focus-client: cannot open the output file or the display\n", stderr);
    return 1;
  }
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // placed where asked, with or without a window manager
  attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XMapRaised(dpy, win);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) break;
  }
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  if (FILE* ready = std::fopen(readyPath, "w")) {
    std::fputs("ready\n", ready);
    std::fclose(ready);
  }

  while (!g_stop) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      const char* kind = nullptr;
      std::string detail;
      if (ev.type == KeyPress || ev.type == KeyRelease) {
        kind = ev.type == KeyPress ? "kpress" : "krelease";
        const KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(ev.xkey.keycode), 0, 0);
        const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
        detail = name != nullptr ? name : "#" + std::to_string(ev.xkey.keycode);
      } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
        kind = ev.type == ButtonPress ? "bpress" : "brelease";
        detail = std::to_string(ev.xbutton.button);
      } else if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
      }
      if (kind == nullptr) continue;
      // Key and button events share the layout of these fields.
      std::fprintf(out, "%s %s %d %d %u %lu\n", kind, detail.c_str(), ev.xkey.x, ev.xkey.y, ev.xkey.state, ev.xkey.time);
      std::fflush(out);
    }
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, 50);
  }
  XCloseDisplay(dpy);
  std::fclose(out);
  return 0;
}
