// tapora-wayland-event-probe: a Wayland client of its own, one plain toplevel window, that prints
// every button and key event it receives, one line each, in the X11 probe's format:
//
//   <kind> <detail> <x> <y> <event_ms> <monotonic_us>
//
// kind is bpress, brelease, kpress or krelease; detail is the button number (1 left, 2 middle,
// 3 right, 4-7 wheel, 8/9 side buttons, #<code> for others) or the keysym's name under the current
// modifiers (Shift+a gives "A"; #<keycode> when there is none); x/y are the pointer's position in the
// window's surface (on a lone borderless tiled window, the screen's); event_ms is the event's
// compositor time; monotonic_us is CLOCK_MONOTONIC, in microseconds, when the probe read it.
//
// Lines the X11 probe has no twin for, in the same six fields:
//   enter pointer <x> <y> 0 <us>       leave pointer <x> <y> 0 <us>
//   enter keyboard -1 -1 0 <us>        leave keyboard -1 -1 0 <us>
//   mods <Shift+Control|none> -1 -1 0 <us>     the effective modifiers, at every modifiers event
//   repeat <rate_per_s> <delay_ms> 0 0 <us>    from wl_keyboard.repeat_info
//   seat <pointer+keyboard|pointer|keyboard|none> -1 -1 0 <us>
//                                      the devices the probe holds, once the compositor knows it
// Key repeat is the client's job on Wayland: like any client, the probe repeats the last pressed
// key at the rate the compositor gives, and logs each repeat as one more kpress (event_ms computed
// from the press), as XRecord shows the X server's auto-repeats. A key held for H ms repeats
// ceil((H - delay) / period) times when H > delay.
//
// Used by the end-to-end tests on sway to check what really reached a window.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

#include "probe_support.h"

namespace {

using probe::OnSignal;
using probe::signalPipe;
using probe::MonotonicUs;
using probe::WriteReadyFile;

constexpr const char* kUsage =
    "usage: tapora-wayland-event-probe [--title TITLE] [--app-id ID] [--out FILE] [--ready FILE]\n"
    "                                  [--duration SECONDS] [--count N] [--color RRGGBB] [--fullscreen]\n"
    "                                  [--output N] [--maximized]\n"
    "Shows one window and prints every button and key event it receives, one line each:\n"
    "  <bpress|brelease|kpress|krelease> <button|keysym> <x> <y> <event_ms> <monotonic_us>\n"
    "plus enter, leave, mods and repeat lines. Writes \"ready\" to stderr (and to --ready FILE)\n"
    "once the window is configured and mapped. --count counts button and key lines only.\n"
    "--fullscreen asks for the whole output, where a compositor does not tile (KWin, mutter);\n"
    "--output N for the Nth output the compositor announced (0 the first) rather than its choice;\n"
    "--maximized asks for the output less the desktop's panels (gnome-shell's top bar stays in sight).\n";

struct Options {
  const char* title = "tapora-wayland-event-probe";
  const char* appId = "tapora-wayland-event-probe";
  const char* out = nullptr;
  const char* ready = nullptr;
  double duration = -1;  // seconds; negative: until a signal or --count
  long count = -1;       // negative: no limit
  std::uint32_t color = 0xff3a6ea5;
  bool fullscreen = false;
  bool maximized = false;
  long output = -1;  // with fullscreen: the index of the wl_output; negative: the compositor's choice
};

struct Probe {
  Options opt;
  FILE* out = stdout;
  // Counts button and key lines only, repeats included; LimitReached compares it with --count.
  long printed = 0;

  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_seat* seat = nullptr;
  std::vector<wl_output*> outputs;  // in the order announced
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;

  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  int width = 0;  // of the attached buffer
  int height = 0;
  // OnToplevelConfigure stores the size here, and OnXdgSurfaceConfigure applies it when the
  // configure sequence ends.
  int pendingWidth = 0;  // from the last toplevel configure; 0: our choice
  int pendingHeight = 0;
  bool configured = false;
  bool closed = false;

  // Button and leave events carry no position, so the one from the last enter or motion is kept
  // for their lines.
  double pointerX = 0;
  double pointerY = 0;

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  std::int32_t repeatRate = 25;  // wl_keyboard's defaults until repeat_info says otherwise
  std::int32_t repeatDelay = 600;
  int repeatTimer = -1;
  std::uint32_t repeatKey = 0;  // xkb keycode being repeated; 0: none
  // Counted in the compositor's clock from the press, not read from the probe's own, so late
  // handling does not shift the logged times.
  std::uint32_t repeatMs = 0;   // event time of the next repeat
};

// With --count 0 this holds from the start, so the main loop does not run at all.
bool LimitReached(const Probe& p) { return p.opt.count >= 0 && p.printed >= p.opt.count; }

void PrintLine(Probe& p, const char* kind, const char* detail, long x, long y, std::uint32_t ms, bool counted) {
  // One dispatch can bring more events than the limit allows. With --count 1 a wheel step prints
  // its bpress and drops its brelease, while lines that are not counted still get through.
  if (counted && LimitReached(p)) return;
  std::fprintf(p.out, "%s %s %ld %ld %u %lld\n", kind, detail, x, y, ms, static_cast<long long>(MonotonicUs()));
  // Flushed line by line so that a test following the output file sees each event as it happens.
  std::fflush(p.out);
  if (counted) ++p.printed;
}

// Rounds down, so 12.75 gives 12 and -0.5 gives -1 instead of 0. After floor the value is whole,
// and lround only converts it.
long PointerCoord(double v) { return std::lround(std::floor(v)); }

void PrintButton(Probe& p, bool press, const char* detail, std::uint32_t ms) {
  PrintLine(p, press ? "bpress" : "brelease", detail, PointerCoord(p.pointerX), PointerCoord(p.pointerY), ms, true);
}

// The name depends on the modifiers that OnModifiers last put into the state, which is how "a"
// becomes "A" under Shift. Without a state, a keysym or a printable name it falls back to the xkb
// keycode, such as "#38".
std::string KeyName(const Probe& p, std::uint32_t keycode) {
  const xkb_keysym_t sym = p.state != nullptr ? xkb_state_key_get_one_sym(p.state, keycode) : XKB_KEY_NoSymbol;
  char name[64];
  if (sym == XKB_KEY_NoSymbol || xkb_keysym_get_name(sym, name, sizeof name) <= 0) {
    std::snprintf(name, sizeof name, "#%u", keycode);
  }
  return name;
}

void PrintKey(Probe& p, bool press, std::uint32_t keycode, std::uint32_t ms) {
  // Key events have no position, so both coordinates are -1.
  PrintLine(p, press ? "kpress" : "krelease", KeyName(p, keycode).c_str(), -1, -1, ms, true);
}

// --- the window -----------------------------------------------------------------------------------

wl_buffer* MakeBuffer(Probe& p, int width, int height) {
  // Four bytes per pixel: a 640x480 window has a stride of 2560 and needs 1228800 bytes.
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("tapora-wayland-probe", MFD_CLOEXEC);
  // A new memfd is empty. It gets its full length before it is mapped, since touching pages past
  // the end of a file raises SIGBUS.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::fill_n(static_cast<std::uint32_t*>(data), size / 4, p.opt.color);
  // The pixels live in the memfd, which the compositor maps for itself, so this mapping is no
  // longer needed.
  munmap(data, size);
  wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so pool and descriptor can go at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// A buffer is filled once and not drawn into again, so there is no need to know when the
// compositor is done reading it.
void OnBufferRelease(void*, wl_buffer*) {}
const wl_buffer_listener kBufferListener = {OnBufferRelease};

void OnXdgSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  Probe& p = *static_cast<Probe*>(data);
  // The acknowledgement has to precede the commit below, which is then taken as the answer to this
  // configure.
  xdg_surface_ack_configure(surface, serial);
  // A size of 0 leaves the choice to the client, which then takes 640x480.
  const int width = p.pendingWidth > 0 ? p.pendingWidth : 640;
  const int height = p.pendingHeight > 0 ? p.pendingHeight : 480;
  // A configure that keeps the size, for instance on a focus change, only needs the commit. The
  // first one always gets here, because there is no buffer yet.
  if (p.buffer == nullptr || width != p.width || height != p.height) {
    wl_buffer* buffer = MakeBuffer(p, width, height);
    if (buffer == nullptr) {
      std::fprintf(stderr, "tapora-wayland-event-probe: cannot make a %dx%d buffer\n", width, height);
      std::exit(1);
    }
    wl_buffer_add_listener(buffer, &kBufferListener, nullptr);
    if (p.buffer != nullptr) wl_buffer_destroy(p.buffer);
    p.buffer = buffer;
    p.width = width;
    p.height = height;
    // Attach and damage are only pending state; they take effect together with the commit.
    wl_surface_attach(p.surface, buffer, 0, 0);
    wl_surface_damage(p.surface, 0, 0, width, height);
  }
  wl_surface_commit(p.surface);
  // Ends main's first wait loop. The buffer has been committed by then.
  p.configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {OnXdgSurfaceConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
  Probe& p = *static_cast<Probe*>(data);
  // Nothing is resized yet: the xdg_surface configure that follows ends the sequence and applies
  // the values.
  p.pendingWidth = width;
  p.pendingHeight = height;
}
// Only sets a flag, so the events of the current dispatch are still printed before the main loop
// notices.
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<Probe*>(data)->closed = true; }
// The shell is bound at version 1 and this event belongs to a later version, so the entry only
// fills the slot.
void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnToplevelBounds};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

// --- pointer ------------------------------------------------------------------------------------

void OnPointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  Probe& p = *static_cast<Probe*>(data);
  // Stored here too, because a button can be pressed after the enter without any motion in
  // between.
  p.pointerX = wl_fixed_to_double(x);
  p.pointerY = wl_fixed_to_double(y);
  PrintLine(p, "enter", "pointer", PointerCoord(p.pointerX), PointerCoord(p.pointerY), 0, false);
}
void OnPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
  Probe& p = *static_cast<Probe*>(data);
  PrintLine(p, "leave", "pointer", PointerCoord(p.pointerX), PointerCoord(p.pointerY), 0, false);
}
// Motion prints nothing; it only updates the position for later lines.
void OnPointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Probe& p = *static_cast<Probe*>(data);
  p.pointerX = wl_fixed_to_double(x);
  p.pointerY = wl_fixed_to_double(y);
}
void OnPointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t time, std::uint32_t button,
                     std::uint32_t state) {
  Probe& p = *static_cast<Probe*>(data);
  // Room enough for "#" with the ten digits of the largest 32-bit code and the NUL.
  char detail[16];
  switch (button) {
    case BTN_LEFT: std::strcpy(detail, "1"); break;
    case BTN_MIDDLE: std::strcpy(detail, "2"); break;
    case BTN_RIGHT: std::strcpy(detail, "3"); break;
    case BTN_SIDE: std::strcpy(detail, "8"); break;
    case BTN_EXTRA: std::strcpy(detail, "9"); break;
    // A code without an X number is printed in decimal: BTN_FORWARD gives "#277".
    default: std::snprintf(detail, sizeof detail, "#%u", button); break;
  }
  PrintButton(p, state == WL_POINTER_BUTTON_STATE_PRESSED, detail, time);
}
// A wheel step is a press and release of buttons 4-7, as X shows it.
void OnPointerAxis(void* data, wl_pointer*, std::uint32_t time, std::uint32_t axis, wl_fixed_t value) {
  Probe& p = *static_cast<Probe*>(data);
  // Without a sign there is no direction, so no button could be named.
  if (value == 0) return;
  const bool vertical = axis == WL_POINTER_AXIS_VERTICAL_SCROLL;
  // Negative values mean up or left. Only the sign counts: one axis event gives one press and
  // release, however far it scrolled.
  const char* detail = vertical ? (value < 0 ? "4" : "5") : (value < 0 ? "6" : "7");
  PrintButton(p, true, detail, time);
  PrintButton(p, false, detail, time);
}
// The remaining axis events describe the same scroll in other terms, and printing them as well
// would count a step twice.
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointerListener = {OnPointerEnter,      OnPointerLeave,      OnPointerMotion,
                                              OnPointerButton,     OnPointerAxis,       OnPointerFrame,
                                              OnPointerAxisSource, OnPointerAxisStop,   OnPointerAxisDiscrete,
                                              OnPointerAxisValue120};

// --- keyboard -----------------------------------------------------------------------------------

void StopRepeat(Probe& p) {
  // Clearing the key also tells OnRepeatTimer and OnKey that no repeats are owed.
  p.repeatKey = 0;
  // An all-zero value disarms the timer.
  const itimerspec off{};
  timerfd_settime(p.repeatTimer, 0, &off, nullptr);
}

// The last pressed key takes over the repeat. One that the keymap does not repeat, such as Shift,
// ends the repeat of the key before it, and so does a press while the rate is 0.
void StartRepeat(Probe& p, std::uint32_t keycode, std::uint32_t pressMs) {
  if (p.repeatRate <= 0 || p.keymap == nullptr || !xkb_keymap_key_repeats(p.keymap, keycode)) {
    StopRepeat(p);
    return;
  }
  p.repeatKey = keycode;
  // With the defaults, a delay of 600 ms and 25 repeats per second, a press at 1000 gives repeats
  // stamped 1600, 1640, 1680 and so on.
  p.repeatMs = pressMs + static_cast<std::uint32_t>(p.repeatDelay);
  // A rate of 25 gives 40000000 ns. The value is split into seconds and nanoseconds below because
  // tv_nsec must stay under one second, which a rate of 1 would reach.
  const long periodNs = 1000000000L / p.repeatRate;
  itimerspec timer{};
  timer.it_value.tv_sec = p.repeatDelay / 1000;
  timer.it_value.tv_nsec = static_cast<long>(p.repeatDelay % 1000) * 1000000L;
  if (p.repeatDelay <= 0) timer.it_value.tv_nsec = 1;  // zero would disarm the timer
  timer.it_interval.tv_sec = periodNs / 1000000000L;
  timer.it_interval.tv_nsec = periodNs % 1000000000L;
  timerfd_settime(p.repeatTimer, 0, &timer, nullptr);
}

void OnRepeatTimer(Probe& p) {
  std::uint64_t expirations = 0;
  // The read returns how often the timer has expired since the last read. It fails when a dispatch
  // just before has disarmed the timer, and then nothing is owed.
  if (read(p.repeatTimer, &expirations, sizeof expirations) != sizeof expirations || p.repeatKey == 0) return;
  const std::uint32_t periodMs = static_cast<std::uint32_t>(1000 / std::max(p.repeatRate, 1));
  // A late probe catches up here: three expirations give three lines, each with its own computed
  // time.
  for (std::uint64_t i = 0; i < expirations; ++i) {
    PrintKey(p, true, p.repeatKey, p.repeatMs);
    p.repeatMs += periodMs;
  }
}

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  Probe& p = *static_cast<Probe*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid without the descriptor, so it is closed here once for both outcomes of
  // mmap.
  close(fd);
  if (text == MAP_FAILED) return;
  // The length is passed along, so the text does not have to end in a NUL.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(p.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                  XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // A keymap that fails to compile leaves the previous one and its state in use.
  if (keymap == nullptr) {
    std::fputs("tapora-wayland-event-probe: cannot compile the compositor's keymap\n", stderr);
    return;
  }
  // The repeating keycode belongs to the old keymap and may mean another key in the new one.
  StopRepeat(p);
  if (p.state != nullptr) xkb_state_unref(p.state);
  if (p.keymap != nullptr) xkb_keymap_unref(p.keymap);
  p.keymap = keymap;
  // A new state has no modifiers set; the next modifiers event fills it.
  p.state = xkb_state_new(keymap);
}
void OnKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
  PrintLine(*static_cast<Probe*>(data), "enter", "keyboard", -1, -1, 0, false);
}
void OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  Probe& p = *static_cast<Probe*>(data);
  // Once focus is gone the release goes elsewhere, so a held key would otherwise repeat without
  // end.
  StopRepeat(p);
  PrintLine(p, "leave", "keyboard", -1, -1, 0, false);
}
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key, std::uint32_t state) {
  Probe& p = *static_cast<Probe*>(data);
  // Wayland sends evdev codes, and xkb keycodes are 8 higher.
  const std::uint32_t keycode = key + 8;
  const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  if (!press && keycode == p.repeatKey) {
    // Repeats due before the release whose timer the probe has not read yet: on a busy machine the
    // count then still follows the compositor's clock, not the probe's scheduling.
    const std::uint32_t periodMs = static_cast<std::uint32_t>(1000 / std::max(p.repeatRate, 1));
    // The signed difference stays right when the 32-bit clock wraps. The test is strict: with
    // delay 600 and period 40, a key held 700 ms gets repeats at 600, 640 and 680, while one held
    // 680 ms gets only the first two.
    while (static_cast<std::int32_t>(time - p.repeatMs) > 0) {
      PrintKey(p, true, keycode, p.repeatMs);
      p.repeatMs += periodMs;
    }
  }
  // Printed after the owed repeats, so the release is the last line of its key.
  PrintKey(p, press, keycode, time);
  if (press) {
    StartRepeat(p, keycode, time);
  } else if (keycode == p.repeatKey) {
    StopRepeat(p);
  }
}
void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t group) {
  Probe& p = *static_cast<Probe*>(data);
  // Without a compiled keymap the masks have no meaning.
  if (p.state == nullptr) return;
  // The compositor has already worked out the modifiers, so its masks replace the state's as a
  // whole. The group goes in as the locked layout, with the other two layout parts at 0.
  xkb_state_update_mask(p.state, depressed, latched, locked, 0, 0, group);
  std::string names;
  const xkb_mod_index_t count = xkb_keymap_num_mods(p.keymap);
  // Names come in the order of the keymap's modifier indices, not in the order the keys were
  // pressed, so a test can compare the joined string.
  for (xkb_mod_index_t i = 0; i < count; ++i) {
    if (xkb_state_mod_index_is_active(p.state, i, XKB_STATE_MODS_EFFECTIVE) <= 0) continue;
    const char* name = xkb_keymap_mod_get_name(p.keymap, i);
    if (name == nullptr) continue;
    if (!names.empty()) names += '+';
    names += name;
  }
  PrintLine(p, "mods", names.empty() ? "none" : names.c_str(), -1, -1, 0, false);
}
void OnRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  Probe& p = *static_cast<Probe*>(data);
  p.repeatRate = rate;
  p.repeatDelay = delay;
  // A rate of 0 turns repeating off, for a key that is already held as well.
  if (rate <= 0) StopRepeat(p);
  PrintLine(p, "repeat", std::to_string(rate).c_str(), delay, 0, 0, false);
}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// --- seat ---------------------------------------------------------------------------------------

void OnDevicesTaken(void* data, wl_callback* callback, std::uint32_t) {
  Probe& p = *static_cast<Probe*>(data);
  // A callback fires once and is then of no further use.
  wl_callback_destroy(callback);
  const char* devices = p.pointer != nullptr ? (p.keyboard != nullptr ? "pointer+keyboard" : "pointer")
                                             : (p.keyboard != nullptr ? "keyboard" : "none");
  PrintLine(p, "seat", devices, -1, -1, 0, false);
}
const wl_callback_listener kDevicesTakenListener = {OnDevicesTaken};

// Virtual devices come and go, and the seat's capabilities with them: the probe lets go of a device
// when its capability goes and takes a new one when it comes back. The seat line comes once the
// compositor has handled that, so that a test knows no event sent afterwards can miss the probe.
void OnSeatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
  Probe& p = *static_cast<Probe*>(data);
  const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  // The event carries the full set each time, so a device already held must not be requested again
  // when only the other capability changed.
  if (hasPointer && p.pointer == nullptr) {
    p.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(p.pointer, &kPointerListener, &p);
  } else if (!hasPointer && p.pointer != nullptr) {
    wl_pointer_release(p.pointer);
    p.pointer = nullptr;
  }
  if (hasKeyboard && p.keyboard == nullptr) {
    p.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(p.keyboard, &kKeyboardListener, &p);
  } else if (!hasKeyboard && p.keyboard != nullptr) {
    // Once the keyboard object is released no key or leave event can come to end the repeat.
    StopRepeat(p);
    wl_keyboard_release(p.keyboard);
    p.keyboard = nullptr;
  }
  // Requests are handled in order, so the callback fires only after the compositor has dealt with
  // the device requests above.
  wl_callback_add_listener(wl_display_sync(p.display), &kDevicesTakenListener, &p);
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  Probe& p = *static_cast<Probe*>(data);
  const std::string iface = interface;
  if (iface == wl_compositor_interface.name) {
    p.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (iface == wl_shm_interface.name) {
    p.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (iface == xdg_wm_base_interface.name) {
    p.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(p.wmBase, &kWmBaseListener, &p);
  } else if (iface == wl_output_interface.name) {
    p.outputs.push_back(static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)));
  } else if (iface == wl_seat_interface.name && p.seat == nullptr) {
    // 5: wl_pointer.frame and the release requests; no axis_value120, which this probe ignores.
    p.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 7u)));
    wl_seat_add_listener(p.seat, &kSeatListener, &p);
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// --- main ---------------------------------------------------------------------------------------

bool ParseArgs(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--fullscreen") {
      opt->fullscreen = true;
      continue;
    }
    if (arg == "--maximized") {
      opt->maximized = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--out") {
      opt->out = value;
    } else if (arg == "--ready") {
      opt->ready = value;
    } else if (arg == "--title") {
      opt->title = value;
    } else if (arg == "--app-id") {
      opt->appId = value;
    } else if (arg == "--duration") {
      opt->duration = std::strtod(value, &end);
      if (end == value || *end != '\0' || opt->duration < 0) return false;
    } else if (arg == "--count") {
      opt->count = std::strtol(value, &end, 10);
      if (end == value || *end != '\0' || opt->count < 0) return false;
    } else if (arg == "--output") {
      opt->output = std::strtol(value, &end, 10);
      if (end == value || *end != '\0' || opt->output < 0) return false;
      opt->fullscreen = true;
    } else if (arg == "--color") {
      const unsigned long rgb = std::strtoul(value, &end, 16);
      if (std::strlen(value) != 6 || *end != '\0') return false;
      opt->color = 0xff000000u | static_cast<std::uint32_t>(rgb);
    } else {
      return false;
    }
  }
  return true;
}

// Reads and dispatches what the compositor sent, waiting at most timeoutMs (-1: no limit).
// Returns false when a signal arrived or the connection failed.
bool Pump(Probe& p, int timeoutMs) {
  // libwayland refuses to prepare a read while events are still queued. They are dispatched first,
  // or poll could sleep although there is work to do.
  while (wl_display_prepare_read(p.display) != 0) {
    if (wl_display_dispatch_pending(p.display) < 0) return false;
  }
  if (wl_display_flush(p.display) < 0 && errno != EAGAIN) {
    // A prepared read has to end in either a read or a cancel, so each path from here does one of
    // the two.
    wl_display_cancel_read(p.display);
    return false;
  }
  pollfd fds[3] = {{wl_display_get_fd(p.display), POLLIN, 0}, {p.repeatTimer, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
  // When a signal interrupts the poll, n is -1: the read is cancelled, no descriptor is looked at,
  // and the next call finds the handler's byte in the pipe.
  const int n = poll(fds, 3, timeoutMs);
  if (n > 0 && (fds[0].revents & POLLIN)) {
    if (wl_display_read_events(p.display) < 0) return false;
  } else {
    wl_display_cancel_read(p.display);
  }
  if (wl_display_dispatch_pending(p.display) < 0) return false;
  // Comes after the dispatch on purpose. A release that arrived in the same wake-up has then
  // printed its owed repeats in OnKey and stopped the timer, so none of them appears after it or
  // twice.
  if (n > 0 && (fds[1].revents & POLLIN)) OnRepeatTimer(p);
  // Tested last, so events sent before the compositor hung up are still printed.
  if (n > 0 && (fds[0].revents & (POLLERR | POLLHUP))) return false;
  return !(n > 0 && (fds[2].revents & POLLIN));
}

}  // namespace

int main(int argc, char** argv) {
  Probe p;
  if (!ParseArgs(argc, argv, &p.opt)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (p.opt.out != nullptr) {
    p.out = std::fopen(p.opt.out, "w");
    if (p.out == nullptr) {
      std::fprintf(stderr, "tapora-wayland-event-probe: cannot write %s: %s\n", p.opt.out, std::strerror(errno));
      return 1;
    }
  }
  std::setvbuf(p.out, nullptr, _IOLBF, 0);

  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  p.repeatTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  p.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (p.repeatTimer < 0 || p.xkb == nullptr) return 1;

  p.display = wl_display_connect(nullptr);
  if (p.display == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "tapora-wayland-event-probe: cannot connect to the Wayland display \"%s\"\n",
                 name != nullptr ? name : "wayland-0");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(p.display);
  wl_registry_add_listener(registry, &kRegistryListener, &p);
  wl_display_roundtrip(p.display);
  if (p.compositor == nullptr || p.shm == nullptr || p.wmBase == nullptr || p.seat == nullptr) {
    std::fputs("tapora-wayland-event-probe: the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wl_seat\n",
               stderr);
    return 1;
  }

  p.surface = wl_compositor_create_surface(p.compositor);
  p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
  xdg_surface_add_listener(p.xdgSurface, &kXdgSurfaceListener, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
  xdg_toplevel_add_listener(p.toplevel, &kToplevelListener, &p);
  xdg_toplevel_set_title(p.toplevel, p.opt.title);
  xdg_toplevel_set_app_id(p.toplevel, p.opt.appId);
  if (p.opt.output >= static_cast<long>(p.outputs.size())) {
    std::fprintf(stderr, "tapora-wayland-event-probe: the compositor has no output %ld (%zu in all)\n", p.opt.output,
                 p.outputs.size());
    return 1;
  }
  if (p.opt.maximized && !p.opt.fullscreen) xdg_toplevel_set_maximized(p.toplevel);
  if (p.opt.fullscreen) {
    xdg_toplevel_set_fullscreen(p.toplevel, p.opt.output >= 0 ? p.outputs[static_cast<std::size_t>(p.opt.output)] : nullptr);
  }
  wl_surface_commit(p.surface);

  bool running = true;
  while (running && !p.configured) running = Pump(p, -1);
  // The round trip makes sure the compositor has taken the buffer, so the window is mapped.
  if (running && wl_display_roundtrip(p.display) < 0) running = false;
  if (running) {
    if (p.opt.ready != nullptr && !WriteReadyFile(p.opt.ready)) {
      std::fprintf(stderr, "tapora-wayland-event-probe: cannot write %s\n", p.opt.ready);
      return 1;
    }
    std::fputs("ready\n", stderr);
  }

  const std::int64_t deadline =
      p.opt.duration >= 0 ? MonotonicUs() + static_cast<std::int64_t>(p.opt.duration * 1e6) : -1;
  int status = 0;
  while (running && !p.closed && !LimitReached(p)) {
    int timeoutMs = -1;
    if (deadline >= 0) {
      const std::int64_t left = deadline - MonotonicUs();
      if (left <= 0) break;
      timeoutMs = static_cast<int>((left + 999) / 1000);
    }
    running = Pump(p, timeoutMs);
    if (!running && wl_display_get_error(p.display) != 0) {
      std::fputs("tapora-wayland-event-probe: lost the connection to the compositor\n", stderr);
      status = 1;
    }
  }

  std::fflush(p.out);
  if (p.out != stdout) std::fclose(p.out);
  if (p.pointer != nullptr) wl_pointer_destroy(p.pointer);
  if (p.keyboard != nullptr) wl_keyboard_destroy(p.keyboard);
  if (p.buffer != nullptr) wl_buffer_destroy(p.buffer);
  xdg_toplevel_destroy(p.toplevel);
  xdg_surface_destroy(p.xdgSurface);
  wl_surface_destroy(p.surface);
  wl_seat_destroy(p.seat);
  xdg_wm_base_destroy(p.wmBase);
  wl_shm_destroy(p.shm);
  wl_compositor_destroy(p.compositor);
  wl_registry_destroy(registry);
  wl_display_disconnect(p.display);
  if (p.state != nullptr) xkb_state_unref(p.state);
  if (p.keymap != nullptr) xkb_keymap_unref(p.keymap);
  xkb_context_unref(p.xkb);
  close(p.repeatTimer);
  return status;
}
