// tapora-wayland-injector: the end-to-end tests' own mouse and keyboard on a wlroots compositor. One
// virtual pointer and one virtual keyboard, made at start and kept for the whole run (a device made
// just before an event loses that event), driven by commands on stdin, one per line:
//
//   move X Y          put the pointer at X,Y in layout coordinates (the bounding box of every
//                     output, logical sizes from xdg-output)
//   press B | release B | click B     B: left, middle, right (or 1, 2, 3), side, extra
//   keydown K | keyup K | key K       K: a keysym name on some key's first level (a, Shift_L, F2,
//                                     Return); hold Shift_L yourself for "A"
//   sync              a round trip, nothing else
//   quit              release every held button and key, then end
//
// Every command is answered with one line, "ok" or "error <why>", once the compositor has handled
// it (each command ends with a round trip). "ready X Y W H" (the layout's bounding box) comes first,
// once the devices exist. End of input and SIGTERM act as quit.
//
// The virtual keyboard never derives modifiers from its keys: the injector keeps an xkb_state of its
// own and sends the modifiers after every key. Its keymap is the seat's current one (read from a
// wl_keyboard) or, on a seat without a keyboard, xkbcommon's default.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include "probe_support.h"

namespace {

using probe::OnSignal;
using probe::signalPipe;

// The xdg-output listener keeps a raw pointer to an Output, so its address must not change while
// the listener is attached. Width and height stay 0 until the first size event, and Layout leaves
// such an output out.
struct Output {
  std::uint32_t name = 0;  // registry name
  wl_output* output = nullptr;
  // Null until WatchOutput has run for this output, which is also how WatchOutput knows that it
  // need not run again.
  zxdg_output_v1* xdg = nullptr;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A half-open rectangle: x + width and y + height are the first positions outside it. A width or
// height of 0 means that no output has a size.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Its address is the user data of the listeners, so the one instance stays in main's frame until
// the display is disconnected.
struct Injector {
  wl_display* display = nullptr;
  wl_seat* seat = nullptr;
  std::uint32_t seatCaps = 0;
  zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  // Held by pointer so that growing the vector moves the pointers and leaves each Output where its
  // listener expects it.
  std::vector<std::unique_ptr<Output>> outputs;

  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;

  std::string seatKeymap;  // as read from a wl_keyboard; empty: none
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  // Follows the keys SendKey sends and is the source of the modifiers sent after them, so a key
  // sent past SendKey would put it out of step.
  xkb_state* state = nullptr;

  // Buttons pressed through SendButton and not yet released. Run refuses a second press or a stray
  // release by this set, and ReleaseAll empties it.
  std::set<std::uint32_t> heldButtons;  // evdev codes
  // These are 8 above the evdev codes that go over the wire. FindKey returns this form and SendKey
  // converts it.
  std::set<std::uint32_t> heldKeys;     // xkb keycodes
};

// Protocol times are 32-bit milliseconds, so the value wraps after about 49.7 days. The product is
// formed in 64 bits first, so that only the last cast cuts it down.
std::uint32_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000);
}

// Joins the rectangles of the outputs that have a size. With 1920x1080 at 0,0 and 1280x1024 at
// -1280,0 the result is -1280,0 3200x1080. With no such output all four fields are 0, which Run
// reports as an error.
Box Layout(const Injector& in) {
  bool any = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& o : in.outputs) {
    if (o->width <= 0 || o->height <= 0) continue;
    // The first output sets the edges instead of being merged with the zeros above; otherwise a
    // layout that starts at x = 1920 would be stretched back to 0.
    if (!any) {
      left = o->x;
      top = o->y;
      right = o->x + o->width;
      bottom = o->y + o->height;
      any = true;
    } else {
      left = std::min(left, o->x);
      top = std::min(top, o->y);
      right = std::max(right, o->x + o->width);
      bottom = std::max(bottom, o->y + o->height);
    }
  }
  return {left, top, right - left, bottom - top};
}

// --- outputs --------------------------------------------------------------------------------------

void OnXdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
}
void OnXdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
}
// Position and size are stored as they come, so the event that closes a group has nothing to do.
// The empty handlers must still exist, since libwayland aborts when an event meets a null listener
// entry.
void OnXdgDone(void*, zxdg_output_v1*) {}
void OnXdgName(void*, zxdg_output_v1*, const char*) {}
void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {OnXdgPosition, OnXdgSize, OnXdgDone, OnXdgName, OnXdgDescription};

// Globals are announced in any order. The call does nothing until the manager is bound, and
// OnGlobal calls it again for the outputs already known when the manager appears, so each order
// ends with one xdg_output per output.
void WatchOutput(Injector& in, Output& o) {
  if (in.outputManager == nullptr || o.xdg != nullptr) return;
  o.xdg = zxdg_output_manager_v1_get_xdg_output(in.outputManager, o.output);
  zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
}

// --- the seat's keymap ----------------------------------------------------------------------------

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  auto& in = *static_cast<Injector*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    // A private read-only mapping also works on a file that the compositor has sealed against
    // writing.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      // The size counts the terminating NUL, so strnlen stops before it, or at size if there is
      // none. The text is copied because the mapping ends on the next line.
      in.seatKeymap.assign(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size));
      munmap(text, size);
    }
  }
  // The descriptor belongs to the client once received. It is closed for an unknown format and a
  // failed mapping too, or each keymap event would leak one.
  close(fd);
}
// The injector makes no surface, so keyboard focus cannot enter it and only the keymap matters.
// The other handlers fill their slots.
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

void OnSeatCapabilities(void* data, wl_seat*, std::uint32_t caps) { static_cast<Injector*>(data)->seatCaps = caps; }
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// --- registry -------------------------------------------------------------------------------------

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  // Runs inside the first round trip, and again from the main loop when a global such as a new
  // output appears later.
  auto& in = *static_cast<Injector*>(data);
  const std::string iface = interface;
  if (iface == wl_seat_interface.name && in.seat == nullptr) {
    // The version is capped by what the compositor offers, since binding a higher one is a
    // protocol error. The listener is added before control returns to the dispatcher, so the first
    // capabilities event cannot be missed.
    in.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(in.seat, &kSeatListener, &in);
  } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name) {
    in.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name) {
    in.keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (iface == zxdg_output_manager_v1_interface.name) {
    in.outputManager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    // Catches up on outputs that were announced before the manager.
    for (auto& o : in.outputs) WatchOutput(in, *o);
  } else if (iface == wl_output_interface.name) {
    auto o = std::make_unique<Output>();
    o->name = name;
    // Version 1 is enough: the object only serves as the argument for its xdg_output, which
    // delivers the geometry.
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    WatchOutput(in, *o);
    in.outputs.push_back(std::move(o));
  }
}
void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& in = *static_cast<Injector*>(data);
  // Only outputs are looked up; any other removed global matches nothing. The protocol objects go
  // before the Output is freed, so no listener is left with a dangling pointer, and the next move
  // works with the smaller layout.
  std::erase_if(in.outputs, [&](const std::unique_ptr<Output>& o) {
    if (o->name != name) return false;
    if (o->xdg != nullptr) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
    return true;
  });
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// --- devices --------------------------------------------------------------------------------------

bool SetUpKeyboard(Injector& in, std::string* why) {
  // Everything below needs the seat's capabilities and the keyboard manager, so main calls this
  // after its two round trips.
  in.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (in.xkb == nullptr) {
    *why = "cannot make an xkbcommon context";
    return false;
  }
  // Asking for a keyboard on a seat that never had one is a protocol error, which would end the
  // connection.
  if ((in.seatCaps & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
    wl_keyboard* kb = wl_seat_get_keyboard(in.seat);
    wl_keyboard_add_listener(kb, &kKeyboardListener, &in);
    // The compositor sends the keymap in answer to the request above, so one round trip is enough
    // for OnKeymap to have filled seatKeymap.
    wl_display_roundtrip(in.display);
    wl_keyboard_release(kb);
  }
  if (!in.seatKeymap.empty()) {
    in.keymap = xkb_keymap_new_from_string(in.xkb, in.seatKeymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                           XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  // Reached without a seat keymap and also with one that does not compile. A null names argument
  // selects xkbcommon's defaults.
  if (in.keymap == nullptr) in.keymap = xkb_keymap_new_from_names(in.xkb, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (in.keymap == nullptr) {
    *why = "cannot compile a keymap";
    return false;
  }
  in.state = xkb_state_new(in.keymap);
  // The text is written out from the compiled keymap, whichever source it had, so the compositor
  // interprets keycodes by the same map that FindKey searches and the state follows.
  char* text = xkb_keymap_get_as_string(in.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (in.state == nullptr || text == nullptr) {
    *why = "cannot serialize the keymap";
    return false;
  }
  const std::size_t size = std::strlen(text) + 1;  // the compositor expects the terminating NUL
  const int fd = memfd_create("tapora-wayland-injector-keymap", MFD_CLOEXEC);
  // A short write counts as a failure, since the compositor would get a cut-off keymap.
  const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) {
    if (fd >= 0) close(fd);
    *why = "cannot pass the keymap on";
    return false;
  }
  in.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(in.keyboardManager, in.seat);
  // The keymap must be sent before the first key or modifiers request; the protocol treats those
  // as an error without one.
  zwp_virtual_keyboard_v1_keymap(in.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
  // libwayland duplicates the descriptor when it queues the request, so this copy can go before
  // anything is flushed.
  close(fd);
  return true;
}

// Accepts X button numbers beside the names, including 8 and 9 for the side buttons. Numbers 4 to
// 7, the wheel in X, are not in the table and are refused. On failure the code is left untouched.
bool ParseButton(const std::string& name, std::uint32_t* code) {
  static const std::pair<const char*, std::uint32_t> kButtons[] = {
      {"left", BTN_LEFT}, {"1", BTN_LEFT},   {"middle", BTN_MIDDLE}, {"2", BTN_MIDDLE}, {"right", BTN_RIGHT},
      {"3", BTN_RIGHT},   {"side", BTN_SIDE}, {"8", BTN_SIDE},        {"extra", BTN_EXTRA}, {"9", BTN_EXTRA}};
  for (const auto& [n, c] : kButtons) {
    if (name == n) {
      *code = c;
      return true;
    }
  }
  return false;
}

// The key whose first level carries the keysym, in the first layout.
bool FindKey(const Injector& in, const std::string& name, std::uint32_t* keycode, std::string* why) {
  // The lookup is case-sensitive, so "a" and "A" stay different keysyms and "shift_l" is not taken
  // for "Shift_L".
  const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (sym == XKB_KEY_NoSymbol) {
    *why = "no keysym is named " + name;
    return false;
  }
  bool elsewhere = false;
  // Keycodes are tried from the lowest up, so when several keys carry the keysym on their first
  // level, the lowest keycode wins. A keycode without a key has 0 levels and is passed over.
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(in.keymap); kc <= xkb_keymap_max_keycode(in.keymap); ++kc) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(in.keymap, kc, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(in.keymap, kc, 0, level, &syms);
      // A level can hold no keysym or several. The whole list is searched, and an empty one counts
      // as no match.
      if (std::find(syms, syms + std::max(n, 0), sym) == syms + std::max(n, 0)) continue;
      if (level == 0) {
        *keycode = kc;
        return true;
      }
      // The search goes on, because a later key may still have the keysym on its first level. On a
      // US layout "A" is found only on the second level of the "a" key, so the caller is told to
      // hold the modifier.
      elsewhere = true;
    }
  }
  *why = elsewhere ? name + " is on no key's first level: hold its modifier and send the base keysym"
                   : "no key of the keymap carries " + name;
  return false;
}

// Sends one key change and then the modifiers that result from it. xkb keycodes are evdev codes
// plus 8, so "a" on a usual keymap, 38 here, goes out as 30.
void SendKey(Injector& in, std::uint32_t keycode, bool down) {
  zwp_virtual_keyboard_v1_key(in.keyboard, NowMs(), keycode - 8,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // The state must take the key before it is serialized. The other way round the modifiers would
  // lag by one key, and an "a" after Shift_L would arrive without Shift.
  xkb_state_update_key(in.state, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  // Depressed, latched and locked modifiers go separately because they end differently: Caps Lock,
  // for example, stays in the locked set after its key is up.
  zwp_virtual_keyboard_v1_modifiers(in.keyboard, xkb_state_serialize_mods(in.state, XKB_STATE_MODS_DEPRESSED),
                                    xkb_state_serialize_mods(in.state, XKB_STATE_MODS_LATCHED),
                                    xkb_state_serialize_mods(in.state, XKB_STATE_MODS_LOCKED),
                                    xkb_state_serialize_layout(in.state, XKB_STATE_LAYOUT_EFFECTIVE));
  if (down) {
    in.heldKeys.insert(keycode);
  } else {
    in.heldKeys.erase(keycode);
  }
}

void SendButton(Injector& in, std::uint32_t code, bool down) {
  zwlr_virtual_pointer_v1_button(in.pointer, NowMs(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  // The frame marks the end of a group of pointer events; a client may hold the button back until
  // it comes.
  zwlr_virtual_pointer_v1_frame(in.pointer);
  if (down) {
    in.heldButtons.insert(code);
  } else {
    in.heldButtons.erase(code);
  }
}

// Each send erases its code from the set, which is what ends these loops. Keys go up from the
// highest keycode down, not in the order they were pressed.
void ReleaseAll(Injector& in) {
  while (!in.heldButtons.empty()) SendButton(in, *in.heldButtons.begin(), false);
  while (!in.heldKeys.empty()) SendKey(in, *in.heldKeys.rbegin(), false);
}

bool ParseInt(const std::string& s, int* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The end pointer rejects trailing text such as "12px", and the range test covers platforms
  // where long is wider than int.
  if (s.empty() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Carries out one command; returns its reply's error text, empty on success.
std::string Run(Injector& in, const std::string& line, bool* quit) {
  // Missing words stay empty, so an empty string stands for an absent argument. The fourth word is
  // read only to notice a line that is too long.
  std::istringstream words(line);
  std::string cmd, a, b, extra;
  words >> cmd >> a >> b >> extra;
  if (!extra.empty()) return "too many words";
  // True when exactly n arguments were given: need(1) wants a filled and b empty.
  const auto need = [&](int n) { return (n >= 1) == !a.empty() && (n >= 2) == !b.empty(); };

  if (cmd == "move") {
    int x = 0, y = 0;
    if (!need(2) || !ParseInt(a, &x) || !ParseInt(b, &y)) return "usage: move X Y";
    // Computed afresh for each move, so outputs that came, went or changed size since the ready
    // line count.
    const Box box = Layout(in);
    if (box.width <= 0 || box.height <= 0) return "no output has a size yet";
    // The far edges are outside: in a layout 1920 wide that starts at 0, the last valid x is 1919.
    if (x < box.x || y < box.y || x >= box.x + box.width || y >= box.y + box.height) {
      return a + "," + b + " is outside the layout " + std::to_string(box.x) + "," + std::to_string(box.y) + " " +
             std::to_string(box.width) + "x" + std::to_string(box.height);
    }
    // The request takes an unsigned position within an extent, so the layout's origin is
    // subtracted. In a layout of -1280,0 3200x1080, "move 0 540" sends 1280,540 of 3200,1080.
    zwlr_virtual_pointer_v1_motion_absolute(in.pointer, NowMs(), static_cast<std::uint32_t>(x - box.x),
                                            static_cast<std::uint32_t>(y - box.y),
                                            static_cast<std::uint32_t>(box.width),
                                            static_cast<std::uint32_t>(box.height));
    zwlr_virtual_pointer_v1_frame(in.pointer);
  } else if (cmd == "press" || cmd == "release" || cmd == "click") {
    std::uint32_t code = 0;
    if (!need(1) || !ParseButton(a, &code)) return "usage: " + cmd + " left|middle|right|side|extra";
    const bool held = in.heldButtons.count(code) != 0;
    if (cmd != "release" && held) return "button " + a + " is already down";
    if (cmd == "release" && !held) return "button " + a + " is not down";
    // A click passes both tests and sends press and release; press and release each pass one.
    if (cmd != "release") SendButton(in, code, true);
    if (cmd != "press") SendButton(in, code, false);
  } else if (cmd == "keydown" || cmd == "keyup" || cmd == "key") {
    if (!need(1)) return "usage: " + cmd + " KEYSYM";
    std::uint32_t keycode = 0;
    std::string why;
    if (!FindKey(in, a, &keycode, &why)) return why;
    // Held keys are tracked by keycode, not by the name used, so the check concerns the physical
    // key.
    const bool held = in.heldKeys.count(keycode) != 0;
    if (cmd != "keyup" && held) return a + " is already down";
    if (cmd == "keyup" && !held) return a + " is not down";
    if (cmd != "keyup") SendKey(in, keycode, true);
    if (cmd != "keydown") SendKey(in, keycode, false);
  } else if (cmd == "sync") {
    if (!need(0)) return "usage: sync";
  } else if (cmd == "quit") {
    if (!need(0)) return "usage: quit";
    ReleaseAll(in);
    *quit = true;
  } else {
    return cmd.empty() ? "empty command" : "unknown command " + cmd;
  }
  // The compositor handles requests in order, so the reply to this round trip proves that it has
  // handled the ones sent above. Refused commands have already returned and sent nothing.
  if (wl_display_roundtrip(in.display) < 0) return "lost the connection to the compositor";
  return "";
}

void Reply(const std::string& error) {
  if (error.empty()) {
    std::fputs("ok\n", stdout);
  } else {
    std::printf("error %s\n", error.c_str());
  }
  // Output to a pipe is fully buffered, so without the flush a test would wait for an answer still
  // held here.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fputs("usage: tapora-wayland-injector   (commands on stdin; see the source's head)\n",
               std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  // The pipe exists before the handlers are installed, since they write to it. It is non-blocking
  // so that a full pipe cannot stall a handler.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // If the reader of stdout is gone, a write then fails instead of killing the process, and the
  // held keys and buttons still get released at the end.
  signal(SIGPIPE, SIG_IGN);

  Injector in;
  in.display = wl_display_connect(nullptr);
  if (in.display == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "tapora-wayland-injector: cannot connect to the Wayland display \"%s\"\n",
                 name != nullptr ? name : "wayland-0");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(in.display);
  wl_registry_add_listener(registry, &kRegistryListener, &in);
  wl_display_roundtrip(in.display);  // globals
  // A second round trip is needed because these events answer the binds that OnGlobal made during
  // the first one.
  wl_display_roundtrip(in.display);  // the seat's capabilities, the outputs' positions and sizes
  if (in.seat == nullptr || in.pointerManager == nullptr || in.keyboardManager == nullptr ||
      in.outputManager == nullptr) {
    std::fputs("tapora-wayland-injector: the compositor lacks wl_seat, zwlr_virtual_pointer_manager_v1, "
               "zwp_virtual_keyboard_manager_v1 or zxdg_output_manager_v1\n", stderr);
    return 1;
  }
  std::string why;
  if (!SetUpKeyboard(in, &why)) {
    std::fprintf(stderr, "tapora-wayland-injector: %s\n", why.c_str());
    return 1;
  }
  in.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(in.pointerManager, in.seat);
  // Makes sure that the compositor has created both virtual devices before the ready line invites
  // commands.
  if (wl_display_roundtrip(in.display) < 0) {
    std::fputs("tapora-wayland-injector: lost the connection to the compositor\n", stderr);
    return 1;
  }
  const Box box = Layout(in);
  std::printf("ready %d %d %d %d\n", box.x, box.y, box.width, box.height);
  std::fflush(stdout);

  // Input received but not yet ended by a newline, carried over from one read to the next.
  std::string pending;
  bool quit = false;
  bool ok = true;
  while (!quit && ok) {
    // Requests must leave before the loop sleeps. EAGAIN only means that the socket is full for
    // now, so it does not end the run.
    if (wl_display_flush(in.display) < 0 && errno != EAGAIN) break;
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(in.display), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      // The handler has left its byte in the pipe, so the next poll reports the signal.
      if (errno == EINTR) continue;
      break;
    }
    // Tested before stdin, so commands that arrive along with a signal are not started.
    if (fds[2].revents & POLLIN) break;
    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
      // Besides noticing a lost connection, this keeps the outputs current between commands.
      if (wl_display_dispatch(in.display) < 0) {
        ok = false;
        break;
      }
    }
    // A closed pipe may report only POLLHUP; the read then returns 0 and ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[4096];
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) break;  // end of input: as quit
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t eol;
      // One read can bring several commands or part of one. Lines behind a quit are left alone.
      while (!quit && (eol = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        Reply(Run(in, line, &quit));
      }
    }
  }
  // A quit command has already released everything in Run. The other ways out of the loop are
  // covered here, unless the connection is dead and nothing can be sent.
  if (!quit && wl_display_get_error(in.display) == 0) {
    ReleaseAll(in);
    wl_display_roundtrip(in.display);
  }
  // Covers the paths that left the loop without clearing ok, such as a failed flush or a round
  // trip that failed inside Run.
  if (wl_display_get_error(in.display) != 0) {
    std::fputs("tapora-wayland-injector: lost the connection to the compositor\n", stderr);
    ok = false;
  }
  // Objects go before the managers that made them, and the display goes last because each destroy
  // call needs it.
  zwlr_virtual_pointer_v1_destroy(in.pointer);
  zwp_virtual_keyboard_v1_destroy(in.keyboard);
  for (auto& o : in.outputs) {
    if (o->xdg != nullptr) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
  }
  zwlr_virtual_pointer_manager_v1_destroy(in.pointerManager);
  zwp_virtual_keyboard_manager_v1_destroy(in.keyboardManager);
  zxdg_output_manager_v1_destroy(in.outputManager);
  wl_seat_destroy(in.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(in.display);
  xkb_state_unref(in.state);
  xkb_keymap_unref(in.keymap);
  xkb_context_unref(in.xkb);
  return ok ? 0 : 1;
}
