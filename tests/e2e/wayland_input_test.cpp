// The Wayland backend against a real compositor: clicks, keys and reading the pointer, checked by a
// window of another process. Run under a headless sway whose only output is 1920x1080 at 0,0, with
// no borders, so that the one tiled window fills the output and its surface coordinates are the
// layout's (tools/with-sway.sh).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "input_packets.h"
#include "platform/hotkeys.h"
#include "platform/input_messages.h"
#include "platform/last_error.h"
#include "platform/posix/marker_files.h"
#include "platform/wlroots/virtual_devices.h"
#include "platform/wlroots/wlroots_backend.h"
#include "platform/wlroots/wlroots_core.h"
#include "platform/wlroots/wlroots_desktop.h"
#include "platform/wlroots/xkb_keys.h"
#include "pump_sink.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

namespace wl = platform::wlroots;
using tapora::e2e::Key;
using tapora::e2e::Mouse;

// ---- The independent client: one tiled window that logs what reaches it, one line per event. ----

struct Window {
  FILE* log = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_buffer* buffer = nullptr;
  // The context is ready with the window; keymap and state stay null until the compositor sends a
  // keymap, and key events that come before that are dropped.
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  // Used only while the compositor's configure leaves the size to the client by sending 0; a
  // positive width or height replaces it.
  int width = 640;
  int height = 480;
  // The size the current buffer was made for. The configure handler compares it with width and
  // height, so a configure that keeps the size reuses the buffer.
  int bufferWidth = 0;
  int bufferHeight = 0;
  bool drawn = false;
  // The last position in surface coordinates. A wl_pointer button event carries none, so enter and
  // motion store it here for the button lines.
  double x = 0;
  double y = 0;

  // Flushes after each line because stdio buffers a pipe in blocks: without it an event would sit
  // in this process while the test waits for it in Next.
  void Line(const char* fmt, auto... args) {
    std::fprintf(log, fmt, args...);
    std::fputc('\n', log);
    std::fflush(log);
  }
};

// The memory file is shared with the compositor and starts as zeros, which XRGB shows as opaque
// black, so nothing has to be drawn. At 1920x1080 it takes 1920 * 1080 * 4 = 8294400 bytes. The
// pool and the descriptor can go once the buffer exists, since the buffer keeps the memory alive.
wl_buffer* OpaqueBuffer(wl_shm* shm, int width, int height) {
  const int fd = memfd_create("probe", MFD_CLOEXEC);
  const int size = width * height * 4;
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// Turns the kernel's button codes into 1 for left, 2 for middle and 3 for right, the numbers the
// tests expect in the log. The codes run left, right, middle, so they cannot simply be counted up.
// Other buttons are logged as 0.
int ButtonNumber(std::uint32_t button) {
  switch (button) {
    case 0x110: return 1;
    case 0x112: return 2;
    case 0x111: return 3;
    default: return 0;
  }
}

// The entries stand in the protocol's order. Those for scrolling and frames do nothing but must
// exist, because libwayland aborts when an event meets a null handler. The last one may be null,
// since its event needs a newer version than the 5 at which the seat is bound at most.
const wl_pointer_listener kPointer = {
    [](void* d, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t sx, wl_fixed_t sy) {
      auto* w = static_cast<Window*>(d);
      // Stored on enter too, since a click can follow without a motion in between. The log rounds
      // down to the pixel that holds the point: 100.5 becomes 100.
      w->x = wl_fixed_to_double(sx);
      w->y = wl_fixed_to_double(sy);
      w->Line("enter %d %d", static_cast<int>(std::floor(w->x)), static_cast<int>(std::floor(w->y)));
    },
    [](void* d, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<Window*>(d)->Line("leave"); },
    [](void* d, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
      auto* w = static_cast<Window*>(d);
      // Motion moves the stored position without writing a line, so the log does not depend on how
      // many steps a move took.
      w->x = wl_fixed_to_double(sx);
      w->y = wl_fixed_to_double(sy);
    },
    [](void* d, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
      auto* w = static_cast<Window*>(d);
      w->Line("%s %d %d %d", state == WL_POINTER_BUTTON_STATE_PRESSED ? "bpress" : "brelease", ButtonNumber(button),
              static_cast<int>(std::floor(w->x)), static_cast<int>(std::floor(w->y)));
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    nullptr,
};

const wl_keyboard_listener kKeyboard = {
    [](void* d, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t size) {
      auto* w = static_cast<Window*>(d);
      // The mapping stays valid after its descriptor is closed, so the descriptor can go at once,
      // whether or not the mapping succeeded.
      void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      close(fd);
      if (map == MAP_FAILED) return;
      // Each keymap event replaces the previous pair; both unref calls accept the initial null.
      // The new state starts with no modifiers held until the compositor sends them. If the text
      // does not compile, the state stays null and keys are ignored until the next keymap.
      xkb_state_unref(w->state);
      xkb_keymap_unref(w->keymap);
      w->keymap = xkb_keymap_new_from_string(w->xkb, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(map, size);
      w->state = w->keymap != nullptr ? xkb_state_new(w->keymap) : nullptr;
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void* d, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
      auto* w = static_cast<Window*>(d);
      if (w->state == nullptr) return;
      char name[64] = "?";
      // XKB keycodes are the kernel's plus 8, so the kernel's 30 is looked up as 38. The name
      // follows the modifiers in force: the same key logs "A" under Shift and "a" without it.
      xkb_keysym_get_name(xkb_state_key_get_one_sym(w->state, key + 8), name, sizeof name);
      w->Line("%s %s", state == WL_KEYBOARD_KEY_STATE_PRESSED ? "kpress" : "krelease", name);
    },
    [](void* d, wl_keyboard*, std::uint32_t, std::uint32_t dep, std::uint32_t lat, std::uint32_t lock,
       std::uint32_t group) {
      auto* w = static_cast<Window*>(d);
      if (w->state != nullptr) xkb_state_update_mask(w->state, dep, lat, lock, 0, 0, group);
      w->Line("mods %u", dep);
    },
    [](void* d, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
      static_cast<Window*>(d)->Line("repeat %d %d", rate, delay);
    },
};

// Logs once the compositor has handled everything the window sent before: a device taken then
// gets every event that follows.
void LogWhenHandled(Window* w, wl_display* display, const char* line) {
  // The listener is static because libwayland keeps the pointer until the callback fires. That
  // happens once, so the handler frees both the pair and the callback. Only the pointer to the
  // text is kept, so the text has to live until then, as the string literals passed here do.
  static const wl_callback_listener kDone = {[](void* data, wl_callback* callback, std::uint32_t) {
    auto* pending = static_cast<std::pair<Window*, const char*>*>(data);
    pending->first->Line("%s", pending->second);
    delete pending;
    wl_callback_destroy(callback);
  }};
  wl_callback_add_listener(wl_display_sync(display), &kDone, new std::pair<Window*, const char*>(w, line));
}

// Set by RunWindow in the child, for kSeat, which needs the display to send a sync but is handed
// only the Window.
wl_display* windowDisplay = nullptr;

// Virtual devices come and go: the window takes the seat's pointer and keyboard whenever they appear.
const wl_seat_listener kSeat = {
    [](void* d, wl_seat* seat, std::uint32_t caps) {
      // The event carries the seat's full set of capabilities each time, so the null checks keep a
      // device that is already held from being taken twice, and a device that went away is
      // released and cleared to be taken anew later.
      auto* w = static_cast<Window*>(d);
      const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
      const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
      if (pointer && w->pointer == nullptr) {
        w->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(w->pointer, &kPointer, w);
        // The sync goes out after the request for the pointer, so its line means that the
        // compositor has handled that request too.
        LogWhenHandled(w, windowDisplay, "seat pointer");
      } else if (!pointer && w->pointer != nullptr) {
        wl_pointer_release(w->pointer);
        w->pointer = nullptr;
      }
      if (keyboard && w->keyboard == nullptr) {
        w->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w->keyboard, &kKeyboard, w);
        LogWhenHandled(w, windowDisplay, "seat keyboard");
      } else if (!keyboard && w->keyboard != nullptr) {
        wl_keyboard_release(w->keyboard);
        w->keyboard = nullptr;
      }
    },
    [](void*, wl_seat*, const char*) {},
};

// A client that leaves pings unanswered may be treated as hung by the compositor.
const xdg_wm_base_listener kWmBase = {[](void*, xdg_wm_base* base, std::uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}};

const xdg_toplevel_listener kToplevel = {
    [](void* d, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
      auto* w = static_cast<Window*>(d);
      // Zero leaves the choice to the client, so the size it has is kept. The size is only noted
      // here; the xdg_surface configure that ends the sequence applies it.
      if (width > 0) w->width = width;
      if (height > 0) w->height = height;
    },
    [](void*, xdg_toplevel*) {},
};

const xdg_surface_listener kXdgSurface = {[](void* d, xdg_surface* surface, std::uint32_t serial) {
  auto* w = static_cast<Window*>(d);
  // The acknowledgement has to precede the commit that answers this configure. After it, the
  // surface gets a buffer of the noted size, and drawn ends the first wait in RunWindow.
  xdg_surface_ack_configure(surface, serial);
  if (w->buffer == nullptr || w->bufferWidth != w->width || w->bufferHeight != w->height) {
    if (w->buffer != nullptr) wl_buffer_destroy(w->buffer);
    w->buffer = OpaqueBuffer(w->shm, w->width, w->height);
    w->bufferWidth = w->width;
    w->bufferHeight = w->height;
  }
  wl_surface_attach(w->surface, w->buffer, 0, 0);
  wl_surface_damage(w->surface, 0, 0, w->width, w->height);
  wl_surface_commit(w->surface);
  w->drawn = true;
}};

const wl_registry_listener kRegistry = {
    [](void* d, wl_registry* registry, std::uint32_t name, const char* iface, std::uint32_t version) {
      auto* w = static_cast<Window*>(d);
      const std::string i(iface);
      if (i == wl_compositor_interface.name) {
        w->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
      } else if (i == wl_shm_interface.name) {
        w->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      } else if (i == xdg_wm_base_interface.name) {
        w->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(w->wmBase, &kWmBase, w);
      } else if (i == wl_seat_interface.name && w->seat == nullptr) {
        // Takes the first seat announced and at most version 5, the newest whose pointer events
        // kPointer handles; with a higher version the compositor could send the event whose entry
        // is null.
        w->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(w->seat, &kSeat, w);
      }
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

// The whole life of the child process. It leaves through _exit, so that neither the exit handlers
// nor the stdio buffers inherited from the test process run or are written a second time.
[[noreturn]] void RunWindow(int logFd) {
  Window w;
  w.log = fdopen(logFd, "w");
  wl_display* display = wl_display_connect(nullptr);
  windowDisplay = display;
  if (display == nullptr) {
    w.Line("error cannot connect");
    _exit(1);
  }
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &w);
  // The registry announces the globals in answer to the request before; once this round trip
  // returns they have been bound, so a null one below was not offered.
  wl_display_roundtrip(display);
  if (w.compositor == nullptr || w.shm == nullptr || w.wmBase == nullptr || w.seat == nullptr) {
    w.Line("error missing globals");
    _exit(1);
  }
  w.surface = wl_compositor_create_surface(w.compositor);
  w.xdgSurface = xdg_wm_base_get_xdg_surface(w.wmBase, w.surface);
  xdg_surface_add_listener(w.xdgSurface, &kXdgSurface, &w);
  w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
  xdg_toplevel_add_listener(w.toplevel, &kToplevel, &w);
  xdg_toplevel_set_title(w.toplevel, "wayland-input-test");
  // A commit without a buffer asks for the first configure; xdg-shell forbids attaching a buffer
  // before that has come and been acknowledged.
  wl_surface_commit(w.surface);
  while (!w.drawn && wl_display_dispatch(display) >= 0) {
  }
  // Waits until the compositor has handled the commit with the buffer, and any new size it sent
  // meanwhile, before the window reports its size.
  wl_display_roundtrip(display);
  w.Line("ready %d %d", w.width, w.height);
  // Serves events until the connection breaks or Stop ends the process with SIGTERM.
  while (wl_display_dispatch(display) >= 0) {
  }
  _exit(0);
}

// ---- The test's side. ----

class WindowLog {
 public:
  // Forks the window and reads its log through a pipe. It returns once the window is drawn, or
  // fails the calling test when the window reports an error or a size other than the full output.
  void Start() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      RunWindow(fds[1]);
    }
    // With the parent's copy of the write end closed, the child's death shows as end of file, and
    // Next returns at once instead of waiting out its deadline.
    close(fds[1]);
    fd_ = fds[0];
    // Accepts an error line as well, so that a failed start shows its reason right away rather
    // than as an empty string ten seconds later.
    const std::string ready = Next([](const std::string& l) { return l.starts_with("ready") || l.starts_with("error"); });
    ASSERT_EQ(ready, "ready 1920 1080") << "the window must fill a 1920x1080 output";
  }
  // May be called again: both members go back to -1, so the second call finds nothing to end. The
  // wait reaps the child.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // The next line that matches; empty when none came in time (a hang guard, not a timing check).
  std::string Next(const std::function<bool(const std::string&)>& wanted) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole call: lines that do not match use up the same ten seconds.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      while (true) {
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos) break;
        std::string line = buffer_.substr(0, end);
        // A line is consumed whether it matches or not, so what one call skips no later call can
        // find. An incomplete line stays in the buffer until a later read brings its end.
        buffer_.erase(0, end + 1);
        if (std::getenv("TAPORA_TEST_VERBOSE") != nullptr) std::fprintf(stderr, "window: %s\n", line.c_str());
        if (wanted(line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[512];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next button or key event.
  std::string NextInput() {
    // Passes over the enter, leave and seat lines, so that overlays coming and going above the
    // window do not disturb the order the tests compare.
    return Next([](const std::string& l) {
      return l.starts_with("bpress") || l.starts_with("brelease") || l.starts_with("kpress") ||
             l.starts_with("krelease");
    });
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// The program's own scaling: the absolute coordinate that AbsoluteToPixel turns back into pixel.
LONG ToAbsolute(int pixel, int size) { return static_cast<LONG>(std::lround(pixel * 65535.0 / (size - 1))); }

const platform::desktop::BackendTable& backend = wl::Backend();

UINT Send(std::vector<INPUT> inputs) {
  return backend.SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The state the fixture opened, for what the table does not reach.
wl::WlrootsDesktop& Desktop() {
  wl::WlrootsDesktop* desktop = wl::OpenedDesktop();
  if (desktop == nullptr) {
    ADD_FAILURE() << "the backend is not open";
    std::abort();
  }
  return *desktop;
}

void ReleaseHeldInput() {
  if (wl::WlrootsDesktop* desktop = wl::OpenedDesktop()) desktop->Core().ReleaseHeldInput();
}

// Whether the guardian's file of what this process holds exists now.
bool GuardiansFileExists() {
  const std::optional<std::string> folder = platform::posix::MarkerFolder();
  return folder && access((*folder + "/held-wayland-" + std::to_string(getpid())).c_str(), F_OK) == 0;
}

// The scale is fixed to the 1920x1080 primary. Pixel 10, 20 becomes 342, 1215, from 341.5 and
// 1214.7 rounded. A point beyond the primary gives more than 65535: x 2000 becomes 68301, which is
// how the layout test reaches other outputs.
INPUT MoveTo(int x, int y) {
  return Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ToAbsolute(x, 1920), ToAbsolute(y, 1080));
}

// Builds a line just as kPointer logs it: At("bpress", 1, 10, 20) is "bpress 1 10 20".
std::string At(const char* kind, int button, int x, int y) {
  return std::string(kind) + " " + std::to_string(button) + " " + std::to_string(x) + " " + std::to_string(y);
}

// A virtual keyboard of another client, as the user's own keyboard is to the backend.
class OtherKeyboard {
 public:
  OtherKeyboard() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return;
    static const wl_registry_listener kGlobals = {
        [](void* d, wl_registry* registry, std::uint32_t name, const char* iface, std::uint32_t) {
          auto* self = static_cast<OtherKeyboard*>(d);
          const std::string i(iface);
          if (i == wl_seat_interface.name && self->seat_ == nullptr) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
          } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
          }
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kGlobals, this);
    wl_display_roundtrip(display_);
    const std::unique_ptr<wl::XkbKeys> keys = wl::XkbKeys::FromDefaultNames();
    if (seat_ == nullptr || manager_ == nullptr || !keys) return;
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    const std::string text = keys->Text();
    const int fd = memfd_create("other-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) return;
    zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<std::uint32_t>(text.size() + 1));
    close(fd);
    ready_ = wl_display_roundtrip(display_) >= 0;
  }
  ~OtherKeyboard() {
    // Every proxy goes before the connection: what outlives it leaks.
    if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }
  bool Ready() const { return ready_; }
  // keycode is xkb's; the keyboard's modifiers are then mods.
  bool Key(std::uint32_t keycode, bool down, std::uint32_t mods) {
    zwp_virtual_keyboard_v1_key(keyboard_, 0, keycode - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, 0);
    return wl_display_roundtrip(display_) >= 0;
  }

 private:
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  bool ready_ = false;
};

using tapora::e2e::PumpSink;

class WaylandInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window first: its process must not inherit the guardian's end of the goodbye.
    window_ = new WindowLog;
    window_->Start();
    ASSERT_NO_FATAL_FAILURE(OpenBackend());
  }
  static void TearDownTestSuite() {
    backend.Close();
    window_->Stop();
    delete window_;
  }
  void TearDown() override { ReleaseHeldInput(); }

  // As the program opens it, while the process has one thread (the guardian is forked).
  static void OpenBackend() {
    std::string why;
    ASSERT_TRUE(backend.Probe(&why)) << why;
    ASSERT_TRUE(backend.Open(&why)) << why;
    // The backend's devices appear with its first packet; the window takes them before any test
    // counts on what reaches it.
    INPUT nowhere = Mouse(MOUSEEVENTF_MOVE);
    ASSERT_EQ(backend.SendInput(1, &nowhere, sizeof(INPUT)), 1u);
    ASSERT_EQ(window_->Next([](const std::string& l) { return l == "seat pointer"; }), "seat pointer");
    ASSERT_EQ(window_->Next([](const std::string& l) { return l == "seat keyboard"; }), "seat keyboard");
  }

  // One window and one log serve the whole suite, so a test has to read the button and key lines
  // it causes, or the next test finds them first.
  static WindowLog* window_;
};
WindowLog* WaylandInput::window_ = nullptr;

TEST_F(WaylandInput, TheCompositorOffersWhatTheBackendNeeds) {
  std::string missing = "unset";
  EXPECT_TRUE(wl::CompositorOffersInjection(&missing)) << missing;
  EXPECT_EQ(missing, "");
  EXPECT_EQ(backend.GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(backend.GetSystemMetrics(SM_CYSCREEN), 1080);
  SetLastError(0);
  EXPECT_EQ(backend.SetWindowsHookExA(WH_MOUSE_LL, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// sway's IPC is asked once, at the opening: without it the backend is still chosen, refuses every
// hotkey and leaves the repeat alone, even once SWAYSOCK is back.
TEST_F(WaylandInput, WithoutSwaysIpcOnlyTheHotKeysAndTheRepeatSwitchAreMissing) {
  const std::string socket = std::getenv("SWAYSOCK") != nullptr ? std::getenv("SWAYSOCK") : "";
  ASSERT_FALSE(socket.empty()) << "run under tools/with-sway.sh";
  EXPECT_TRUE(backend.GlobalHotKeysAvailable());
  EXPECT_STREQ(backend.DesktopName(), "sway");
  backend.Close();
  unsetenv("SWAYSOCK");
  std::string why;
  const bool opened = backend.Probe(&why) && backend.Open(&why);
  setenv("SWAYSOCK", socket.c_str(), 1);
  ASSERT_TRUE(opened) << why;
  EXPECT_FALSE(backend.GlobalHotKeysAvailable());
  EXPECT_STREQ(backend.DesktopName(), "");
  SetLastError(0);
  EXPECT_FALSE(backend.RegisterHotKey(nullptr, 1, MOD_CONTROL, 0x71));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(backend.UnregisterHotKey(nullptr, 1));
  backend.DropWindowHotKeys(nullptr);
  EXPECT_FALSE(backend.SuppressSyntheticKeyRepeat());
  backend.RestoreSyntheticKeyRepeat();
  backend.Close();
  ASSERT_NO_FATAL_FAILURE(OpenBackend());
  EXPECT_TRUE(backend.GlobalHotKeysAvailable());
}

// Close gives the compositor back what it was given, latest first, before the guardian goes; every
// call after it fails or does nothing, Close included. Then the next tests get the backend again.
TEST_F(WaylandInput, CloseGivesEverythingBackAndLaterCallsFailSafely) {
  constexpr UINT kF2 = 0x71;
  HWND const window = reinterpret_cast<HWND>(0x10);
  PumpSink sink;
  backend.AttachEventSink(&sink);
  ASSERT_TRUE(backend.RegisterHotKey(window, 1, MOD_CONTROL | MOD_SHIFT, kF2));
  const std::vector<std::string> bindings = Desktop().HotKeys().HeldBindings();
  ASSERT_EQ(bindings.size(), 2u);
  ASSERT_EQ(Send({MoveTo(600, 500), Mouse(MOUSEEVENTF_LEFTDOWN), Key(0x10)}), 3u);
  EXPECT_EQ(window_->NextInput(), At("bpress", 1, 600, 500));
  EXPECT_EQ(window_->NextInput(), "kpress Shift_L");
  ASSERT_TRUE(backend.SuppressSyntheticKeyRepeat());
  EXPECT_EQ(window_->Next([](const std::string& l) { return l == "repeat 0 600"; }), "repeat 0 600");
  EXPECT_TRUE(GuardiansFileExists());

  backend.Close();
  EXPECT_EQ(wl::OpenedDesktop(), nullptr);
  EXPECT_EQ(window_->NextInput(), "krelease Shift_L");
  EXPECT_EQ(window_->NextInput(), At("brelease", 1, 600, 500));
  EXPECT_EQ(window_->Next([](const std::string& l) { return l == "repeat 25 600"; }), "repeat 25 600");
  for (const std::string& args : bindings) {
    EXPECT_NE(std::system(("swaymsg -q -- unbindsym " + args + " 2>/dev/null").c_str()), 0) << args << " is still bound";
  }
  EXPECT_FALSE(GuardiansFileExists());

  SetLastError(0);
  EXPECT_EQ(Send({Key('G')}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  POINT pt{-1, -1};
  EXPECT_FALSE(backend.GetCursorPos(&pt));
  EXPECT_EQ(backend.GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(backend.GetAsyncKeyState(0x10), 0);
  EXPECT_FALSE(backend.AnyKeyDown());
  EXPECT_FALSE(backend.GlobalHotKeysAvailable());
  EXPECT_STREQ(backend.DesktopName(), "");
  SetLastError(0);
  EXPECT_FALSE(backend.RegisterHotKey(window, 2, MOD_CONTROL, kF2));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(backend.UnregisterHotKey(window, 1));
  EXPECT_FALSE(backend.AcceptExtraModifiers(window, 1, true));
  backend.DropWindowHotKeys(window);
  EXPECT_FALSE(backend.CapturePointer([](UINT, POINT) {}));
  backend.ReleasePointer();
  EXPECT_FALSE(backend.SuppressSyntheticKeyRepeat());
  backend.RestoreSyntheticKeyRepeat();
  backend.AttachEventSink(&sink);
  backend.Close();
  // The sink still holds what the hotkeys asked it to call soon: one turn of the loop runs it, and
  // nothing of the closed state answers.
  int turns = 0;
  EXPECT_TRUE(sink.PumpUntil([&] { return ++turns > 2; }));
  ASSERT_NO_FATAL_FAILURE(OpenBackend());
}

TEST_F(WaylandInput, ClicksLandWhereAskedAndTheCursorIsReadBack) {
  struct Case {
    int x;
    int y;
    DWORD down;
    DWORD up;
    int button;
  };
  const Case cases[] = {
      {10, 20, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {1919, 1079, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {960, 540, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 3},
      {0, 0, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ASSERT_EQ(Send({MoveTo(c.x, c.y)}), 1u);
    POINT pt{-1, -1};
    EXPECT_TRUE(backend.GetCursorPos(&pt));
    EXPECT_EQ(pt, (POINT{c.x, c.y}));
    ASSERT_EQ(Send({Mouse(c.down), Mouse(c.up)}), 2u);
    EXPECT_EQ(window_->NextInput(), At("bpress", c.button, c.x, c.y));
    EXPECT_EQ(window_->NextInput(), At("brelease", c.button, c.x, c.y));
  }
}

TEST_F(WaylandInput, RelativeMotionMovesFromWhereThePointerIs) {
  ASSERT_EQ(Send({MoveTo(100, 100), Mouse(MOUSEEVENTF_MOVE, 5, -7)}), 2u);
  POINT pt{-1, -1};
  EXPECT_TRUE(backend.GetCursorPos(&pt));
  EXPECT_EQ(pt, (POINT{105, 93}));
}

TEST_F(WaylandInput, KeysReachTheFocusedWindowWithTheirModifiers) {
  constexpr WORD kShift = 0x10;
  ASSERT_EQ(Send({Key(kShift)}), 1u);
  EXPECT_EQ(backend.GetAsyncKeyState(kShift), static_cast<SHORT>(0x8000));
  ASSERT_EQ(Send({Key('A'), Key('A', true), Key(kShift, true), Key('B'), Key('B', true), Key(0x71), Key(0x71, true)}),
            7u);
  EXPECT_EQ(backend.GetAsyncKeyState(kShift), 0);
  for (const char* line : {"kpress Shift_L", "kpress A", "krelease A", "krelease Shift_L", "kpress b", "krelease b",
                           "kpress F2", "krelease F2"}) {
    EXPECT_EQ(window_->NextInput(), line);
  }
}

TEST_F(WaylandInput, HeldKeysAndButtonsAreReleasedLatestFirst) {
  ASSERT_EQ(Send({MoveTo(400, 300), Mouse(MOUSEEVENTF_LEFTDOWN)}), 2u);
  EXPECT_FALSE(backend.AnyKeyDown()) << "a button is no key";
  ASSERT_EQ(Send({Key('C'), Key(0x11)}), 2u);
  EXPECT_EQ(backend.GetAsyncKeyState(0x11), static_cast<SHORT>(0x8000));
  EXPECT_TRUE(backend.AnyKeyDown());
  ReleaseHeldInput();
  EXPECT_EQ(backend.GetAsyncKeyState(0x11), 0);
  EXPECT_FALSE(backend.AnyKeyDown());
  for (const std::string& line : {At("bpress", 1, 400, 300), std::string("kpress c"), std::string("kpress Control_L"),
                                  std::string("krelease Control_L"), std::string("krelease c"),
                                  At("brelease", 1, 400, 300)}) {
    EXPECT_EQ(window_->NextInput(), line);
  }
}

// The user's Ctrl of a hotkey may still be down once its key is up; AssertOwnModifiers makes the
// seat's modifiers those of our keyboard again, also while that holds a key of its own: 203 sets
// Mod3 in Debian 13's keymap (LevelFive), no modifier in Debian 12's (Mode_switch).
TEST_F(WaylandInput, OurKeyboardTakesTheSeatsModifiersBack) {
  constexpr std::uint32_t kHeld = 203;
  constexpr std::uint32_t kControlL = 37;
  constexpr std::uint32_t kControl = 1u << 2;
  // With no keyboard on the seat, as here, the backend's keymap is that of the default names.
  const std::uint32_t ours = wl::XkbKeys::FromDefaultNames()->Update(kHeld, true).depressed;
  {
    wl::InputConnection::Locked locked = Desktop().Core().Input().Lock();
    ASSERT_NE(locked.client(), nullptr);
    wl::VirtualDevices* devices = locked.Devices();
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(devices->Key(kHeld, true));
  }
  OtherKeyboard other;
  ASSERT_TRUE(other.Ready());
  ASSERT_TRUE(other.Key(kControlL, true, kControl));
  const auto told = [](std::uint32_t mods) { return "mods " + std::to_string(mods); };
  ASSERT_EQ(window_->Next([&](const std::string& l) { return l == told(kControl); }), told(kControl));
  Desktop().Core().AssertOwnModifiers();
  EXPECT_EQ(window_->Next([&](const std::string& l) { return l == told(ours); }), told(ours));
  ASSERT_TRUE(other.Key(kControlL, false, 0));
  EXPECT_EQ(window_->NextInput(), "krelease Control_L");
  ReleaseHeldInput();
  EXPECT_TRUE(window_->NextInput().starts_with("krelease ")) << "of " << kHeld;
}

// A replay turns the repeat of virtual keyboards off and puts it back (sway's 25, as nothing in the
// configuration sets it); the window is told the rate of the seat's keyboard, ours.
TEST_F(WaylandInput, TheRepeatOfOurKeyboardGoesOffAndBack) {
  ASSERT_EQ(Send({Key(0x10), Key(0x10, true)}), 2u);
  EXPECT_EQ(window_->NextInput(), "kpress Shift_L");
  EXPECT_EQ(window_->NextInput(), "krelease Shift_L");
  ASSERT_TRUE(backend.SuppressSyntheticKeyRepeat());
  EXPECT_EQ(window_->Next([](const std::string& l) { return l == "repeat 0 600"; }), "repeat 0 600");
  backend.RestoreSyntheticKeyRepeat();
  EXPECT_EQ(window_->Next([](const std::string& l) { return l == "repeat 25 600"; }), "repeat 25 600");
}

TEST_F(WaylandInput, AKeyWithoutAKeycodeStopsThePacketsThere) {
  SetLastError(0);
  // The third packet has no keycode, so the result is 2, the packets sent before it, and the E
  // after it is not tried.
  EXPECT_EQ(Send({Key('D'), Key('D', true), Key(0xFF), Key('E')}), 2u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(window_->NextInput(), "kpress d");
  EXPECT_EQ(window_->NextInput(), "krelease d");
  // Nothing after the refused packet was sent: the next event is the marker's.
  ASSERT_EQ(Send({Key('F'), Key('F', true)}), 2u);
  EXPECT_EQ(window_->NextInput(), "kpress f");
  EXPECT_EQ(window_->NextInput(), "krelease f");
}

TEST_F(WaylandInput, TheCaptureTakesTheButtonsAndGivesThemBack) {
  PumpSink sink;
  backend.AttachEventSink(&sink);
  std::vector<std::pair<UINT, POINT>> releases;
  ASSERT_EQ(Send({MoveTo(300, 200)}), 1u);
  ASSERT_TRUE(backend.CapturePointer([&](UINT message, POINT pt) { releases.emplace_back(message, pt); }));
  // A click where the pointer already is: nothing moves it onto the overlays.
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 2u);
  ASSERT_TRUE(sink.PumpUntil([&] { return releases.size() == 1; }));
  POINT during{-1, -1};
  EXPECT_TRUE(backend.GetCursorPos(&during));
  EXPECT_EQ(during, (POINT{300, 200}));
  // The handler ends the capture from inside the capture's own read, at the right button.
  ASSERT_TRUE(backend.CapturePointer([&](UINT message, POINT pt) {
    releases.emplace_back(message, pt);
    if (message == WM_RBUTTONUP) backend.ReleasePointer();
  }));
  // The middle button, which SendInput has no flag for, straight through the virtual pointer.
  ASSERT_EQ(Send({MoveTo(1000, 50)}), 1u);
  {
    wl::InputConnection::Locked locked = Desktop().Core().Input().Lock();
    ASSERT_NE(locked.client(), nullptr);
    wl::VirtualDevices* devices = locked.Devices();
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(devices->Button(wl::kBtnMiddle, true));
    ASSERT_TRUE(devices->Button(wl::kBtnMiddle, false));
  }
  ASSERT_TRUE(sink.PumpUntil([&] { return releases.size() == 2; }));
  ASSERT_EQ(Send({MoveTo(1500, 900), Mouse(MOUSEEVENTF_RIGHTDOWN), Mouse(MOUSEEVENTF_RIGHTUP)}), 3u);
  ASSERT_TRUE(sink.PumpUntil([&] { return releases.size() == 3; }));
  EXPECT_EQ(releases[0].first, WM_LBUTTONUP);
  EXPECT_EQ(releases[0].second, (POINT{300, 200}));
  EXPECT_EQ(releases[1].first, WM_MBUTTONUP);
  EXPECT_EQ(releases[1].second, (POINT{1000, 50}));
  EXPECT_EQ(releases[2].first, WM_RBUTTONUP);
  EXPECT_EQ(releases[2].second, (POINT{1500, 900}));
  // The window got none of those; with the overlays gone it gets the next click.
  ASSERT_EQ(Send({MoveTo(700, 100), Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 3u);
  EXPECT_EQ(window_->NextInput(), At("bpress", 1, 700, 100));
  EXPECT_EQ(window_->NextInput(), At("brelease", 1, 700, 100));
  backend.AttachEventSink(nullptr);
}

// Clicks come from worker threads while the window thread reads the cursor: none of them may land on
// a reading's overlay, and none may be lost.
TEST_F(WaylandInput, ClicksFromAnotherThreadMissNoReadingOfTheCursor) {
  constexpr int kClicks = 40;
  ASSERT_EQ(Send({MoveTo(500, 400)}), 1u);
  std::atomic<int> reads{0};
  std::atomic<int> clicks{0};
  // Each click waits for a reading to have started and each reading for the click before, so that
  // one reading comes between two clicks. Unpaced, the window thread can take the connection back
  // thousands of times before a busy machine runs the worker: the window's log of those readings,
  // read only at the end, then fills its pipe, the window stops reading sway, and sway drops it.
  std::thread worker([&] {
    for (int i = 0; i < kClicks; ++i) {
      while (reads.load() <= i) std::this_thread::yield();
      const DWORD down = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN;
      if (Send({Mouse(down), Mouse(down << 1)}) != 2u) ADD_FAILURE() << "click " << i << " refused";
      ++clicks;
    }
  });
  while (clicks.load() < kClicks) {
    if (clicks.load() < reads.load()) {
      std::this_thread::yield();
      continue;
    }
    ++reads;
    POINT pt{-1, -1};
    EXPECT_TRUE(backend.GetCursorPos(&pt));
    EXPECT_EQ(pt, (POINT{500, 400}));
  }
  worker.join();
  for (int i = 0; i < kClicks; ++i) {
    SCOPED_TRACE(i);
    const int button = i % 2 == 0 ? 1 : 3;
    ASSERT_EQ(window_->NextInput(), At("bpress", button, 500, 400));
    ASSERT_EQ(window_->NextInput(), At("brelease", button, 500, 400));
  }
}

// Last: it changes the layout under the window. (Headless sway 1.7 cannot disable an output, so
// taking one away is not tried here.)
TEST_F(WaylandInput, TheLayoutFollowsOutputsThatComeAndMove) {
  // Where the pointer ends up after a move to x, y (beyond the primary) and whether it is there yet.
  auto landing = [](POINT at) {
    EXPECT_EQ(Send({MoveTo(at.x, at.y)}), 1u);
    POINT pt{-1, -1};
    EXPECT_TRUE(backend.GetCursorPos(&pt));
    return pt;
  };
  // The compositor tells us of the change and answers its own command on two paths: wait for the
  // change to show, within a hang guard.
  auto settles = [&](POINT at, POINT expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    POINT pt = landing(at);
    while (pt != expected && std::chrono::steady_clock::now() < deadline) pt = landing(at);
    return pt;
  };
  ASSERT_EQ(landing(POINT{2000, 100}), (POINT{1919, 100})) << "off the layout lands on its edge";
  ASSERT_EQ(std::system("swaymsg -q create_output"), 0) << "needs sway's IPC ($SWAYSOCK)";
  // The new output is placed right of the first.
  EXPECT_EQ(settles(POINT{2000, 100}, POINT{2000, 100}), (POINT{2000, 100}));
  EXPECT_EQ(backend.GetSystemMetrics(SM_CXSCREEN), 1920);
  ASSERT_EQ(std::system("swaymsg -q output HEADLESS-2 position 0 1080"), 0);
  EXPECT_EQ(settles(POINT{100, 1200}, POINT{100, 1200}), (POINT{100, 1200}));
  EXPECT_EQ(landing(POINT{2000, 100}), (POINT{1919, 100}));
  EXPECT_EQ(backend.GetSystemMetrics(SM_CYSCREEN), 1080);
  // At scale 2 the output below is 960x540 in the layout; a pick there reports layout pixels.
  ASSERT_EQ(std::system("swaymsg -q output HEADLESS-2 scale 2"), 0);
  EXPECT_EQ(settles(POINT{1000, 1200}, POINT{959, 1200}), (POINT{959, 1200}));
  PumpSink sink;
  backend.AttachEventSink(&sink);
  std::vector<std::pair<UINT, POINT>> releases;
  ASSERT_TRUE(backend.CapturePointer([&](UINT message, POINT pt) { releases.emplace_back(message, pt); }));
  ASSERT_EQ(Send({MoveTo(300, 1601), Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 3u);
  ASSERT_TRUE(sink.PumpUntil([&] { return releases.size() == 1; }));
  backend.ReleasePointer();
  backend.AttachEventSink(nullptr);
  EXPECT_EQ(releases[0].first, WM_LBUTTONUP);
  EXPECT_EQ(releases[0].second, (POINT{300, 1601}));
}

}  // namespace
