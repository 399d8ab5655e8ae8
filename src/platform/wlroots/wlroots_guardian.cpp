// The Wayland backend's guardian: once the program has gone without a goodbye, it releases what the
// program still held from a keyboard and a pointer of its own (wlroots releases nothing when a
// device goes, and a stray button release ends the compositor's implicit grab), removes our
// bindings, and puts the repeat rate of virtual keyboards back.
#include "platform/wlroots/wlroots_guardian.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/guardian_process.h"
#include "platform/posix/held_input.h"
#include "platform/posix/marker_files.h"
#include "platform/wlroots/sway_hotkeys.h"
#include "platform/wlroots/sway_key_repeat.h"
#include "platform/wlroots/wlroots_marker.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace platform::wlroots {
namespace {

// Buttons are kept by their offset from BTN_MOUSE, which fits the record's 32 slots.
constexpr unsigned kFirstButton = BTN_MOUSE;

}  // namespace

// Kept in a file beside the marker, so that what was held is known even when the program and its
// guardian were killed together; the next start on the same compositor releases it.
struct WlrootsGuardian::SharedState {
  static constexpr std::uint64_t kMagic = 0x74617030686c6432;  // "tap0hld2"
  std::uint64_t magic = kMagic;
  // The compositor's Wayland socket, as a full path: sway's IPC may be missing or hidden.
  char compositor[256] = {};
  char waylandDisplay[256] = {};
  posix::HeldInput held;
};

namespace {

using SharedState = WlrootsGuardian::SharedState;

constexpr const char* kHeldPrefix = "held-wayland-";

std::string HeldPath(pid_t pid) {
  const std::optional<std::string> folder = posix::MarkerFolder();
  return folder ? *folder + "/" + kHeldPrefix + std::to_string(pid) : std::string();
}

void CopyName(char (&to)[256], const char* from) {
  std::strncpy(to, from != nullptr ? from : "", sizeof to - 1);
}

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
  (void)version;
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

// A keymap for the guardian's own keyboard: releases need only the keycodes, which every evdev
// keymap shares.
bool UploadDefaultKeymap(zwp_virtual_keyboard_v1* keyboard) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (ctx == nullptr) return false;
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  char* text = keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  bool uploaded = false;
  if (text != nullptr) {
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("tapora-guardian-keymap", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
      zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<uint32_t>(size));
      uploaded = true;
    }
    if (fd >= 0) close(fd);
    std::free(text);
  }
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
  return uploaded;
}

void ReleaseHeld(const std::vector<posix::HeldInput::Held>& held, const std::string& display) {
  wl_display* dpy = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (dpy == nullptr) return;
  Globals g;
  wl_registry* registry = wl_display_get_registry(dpy);
  wl_registry_add_listener(registry, &kRegistry, &g);
  wl_display_roundtrip(dpy);
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  if (g.seat != nullptr && g.keyboards != nullptr) {
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    if (!UploadDefaultKeymap(keyboard)) {
      zwp_virtual_keyboard_v1_destroy(keyboard);
      keyboard = nullptr;
    }
  }
  if (g.pointers != nullptr) pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  // A device created just before an event loses that event.
  wl_display_roundtrip(dpy);
  const auto now = static_cast<uint32_t>(0);
  for (const posix::HeldInput::Held& h : held) {
    if (h.key && keyboard != nullptr && h.code >= 8) {
      zwp_virtual_keyboard_v1_key(keyboard, now, h.code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (!h.key && pointer != nullptr) {
      zwlr_virtual_pointer_v1_button(pointer, now, kFirstButton + h.code, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    }
  }
  if (keyboard != nullptr) zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
  wl_display_roundtrip(dpy);
  if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
  if (pointer != nullptr) zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(dpy);
  wl_display_disconnect(dpy);
}

// In the guardian, once the program has gone without a goodbye.
void Undo(const SharedState& state, const std::string& display, const std::string& marker,
          const std::string& heldPath) {
  const std::vector<posix::HeldInput::Held> held = state.held.LatestFirst();
  if (!held.empty()) ReleaseHeld(held, display);
  if (!heldPath.empty()) unlink(heldPath.c_str());
  if (marker.empty()) return;
  CompositorChanges changes;
  const std::optional<std::string> text = posix::ReadMarker(marker);
  if (text && ParseCompositorMarker(*text, &changes)) {
    UndoCompositorChanges(changes);
    unlink(marker.c_str());
  }
}

// What processes that are gone, with their guardians, left held in this compositor.
void ReleaseStaleHeldInput(const std::string& compositor) {
  posix::TakeStaleSharedPages(kHeldPrefix, sizeof(SharedState), [&](const void* page) {
    const auto* state = static_cast<const SharedState*>(page);
    if (state->magic != SharedState::kMagic ||
        std::string(state->compositor, strnlen(state->compositor, sizeof state->compositor)) != compositor) {
      return false;
    }
    const std::vector<posix::HeldInput::Held> held = state->held.LatestFirst();
    if (!held.empty()) {
      ReleaseHeld(held, std::string(state->waylandDisplay, strnlen(state->waylandDisplay, sizeof state->waylandDisplay)));
    }
    return true;
  });
}

}  // namespace

void UndoCompositorChanges(const CompositorChanges& changes) {
  std::string why;
  // Our bindings first: a combination the configuration binds by now is the user's and stays.
  if (!changes.bindings.empty()) UnbindHotKeysAfterExit(changes.bindings, &why);
  if (changes.oldRepeatRate) SetVirtualKeyboardRepeatRate(*changes.oldRepeatRate, &why);
}

void WlrootsGuardian::WriteMarkerLocked() {
  // Without sway's IPC there is nothing in the compositor to undo.
  if (state_ != nullptr && !changes_.swaySocket.empty()) WriteCompositorMarker(changes_);
}

void WlrootsGuardian::KeyDown(unsigned xkbKeycode) {
  if (state_ != nullptr) state_->held.KeyDown(xkbKeycode);
}

void WlrootsGuardian::KeyUp(unsigned xkbKeycode) {
  if (state_ != nullptr) state_->held.KeyUp(xkbKeycode);
}

void WlrootsGuardian::ButtonDown(unsigned evdevButton) {
  if (state_ != nullptr && evdevButton >= kFirstButton) state_->held.ButtonDown(evdevButton - kFirstButton);
}

void WlrootsGuardian::ButtonUp(unsigned evdevButton) {
  if (state_ != nullptr && evdevButton >= kFirstButton) state_->held.ButtonUp(evdevButton - kFirstButton);
}

void WlrootsGuardian::Bindings(const std::vector<std::string>& unbindTexts) {
  const std::lock_guard lock(mu_);
  changes_.bindings.clear();
  for (const std::string& text : unbindTexts) {
    if (SafeBindingText(text)) changes_.bindings.push_back(text);
  }
  WriteMarkerLocked();
}

void WlrootsGuardian::RepeatChange(int oldRate) {
  const std::lock_guard lock(mu_);
  changes_.oldRepeatRate = oldRate;
  WriteMarkerLocked();
}

void WlrootsGuardian::RepeatRestored() {
  const std::lock_guard lock(mu_);
  changes_.oldRepeatRate.reset();
  WriteMarkerLocked();
}

namespace {

// Names the compositor whatever its IPC: the held input of a gone process is let go only there.
std::optional<std::string> WaylandSocketPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/') return name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return std::string(runtime) + "/" + name;
}

}  // namespace

void WlrootsGuardian::Start(bool swayIpc, const std::string& waylandDisplay) {
  const std::optional<std::string> compositor = WaylandSocketPath(waylandDisplay);
  if (state_ != nullptr || !compositor || compositor->size() >= sizeof SharedState::compositor) return;
  // Without sway's IPC nothing is bound or changed: only held input has to be let go.
  const char* socket = swayIpc ? std::getenv("SWAYSOCK") : nullptr;
  if (socket != nullptr && socket[0] != '/') socket = nullptr;
  // Before our own file exists: a process that had our pid once is gone too.
  ReleaseStaleHeldInput(*compositor);
  const std::string heldPath = HeldPath(getpid());
  const std::string marker = socket != nullptr ? CompositorMarkerPath(getpid()) : std::string();
  {
    const std::lock_guard lock(mu_);
    changes_.swaySocket = socket != nullptr ? socket : "";
    changes_.pid = getpid();
  }
  state_ = posix::ForkGuardianWithPage<SharedState>(
      heldPath,
      [&](SharedState& state) {
        CopyName(state.compositor, compositor->c_str());
        CopyName(state.waylandDisplay, waylandDisplay.c_str());
      },
      [waylandDisplay, marker, heldPath](SharedState& state) { Undo(state, waylandDisplay, marker, heldPath); });
  if (state_ != nullptr) heldPath_ = heldPath;
  if (socket != nullptr) ApplyStaleCompositorMarkers(socket, UndoCompositorChanges);
}

void WlrootsGuardian::Dismiss() {
  if (state_ == nullptr) return;
  posix::DismissGuardianProcess();
  // Everything was undone on the way out; a marker left now would only mislead the next start.
  const std::lock_guard lock(mu_);
  const std::string path = CompositorMarkerPath(getpid());
  if (!path.empty()) unlink(path.c_str());
  if (!heldPath_.empty()) unlink(heldPath_.c_str());
  munmap(state_, sizeof(SharedState));
  state_ = nullptr;
  heldPath_.clear();
  changes_ = CompositorChanges{};
}

WlrootsGuardian::~WlrootsGuardian() { Dismiss(); }

}  // namespace platform::wlroots
