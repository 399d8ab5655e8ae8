#include "platform/wlroots/virtual_devices.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/wlroots/wlroots_guardian.h"
#include "platform/wlroots/xkb_keys.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static_assert(platform::wlroots::kBtnLeft == BTN_LEFT && platform::wlroots::kBtnRight == BTN_RIGHT &&
              platform::wlroots::kBtnMiddle == BTN_MIDDLE);

namespace platform::wlroots {
namespace {

// The seat's keymap as a wl_keyboard on this connection is told it; empty without a keyboard.
struct KeymapReader {
  std::string text;
  static void Keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* self = static_cast<KeymapReader*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
      void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        // The text ends with a NUL inside size.
        self->text.assign(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
        munmap(map, size);
      }
    }
    close(fd);
  }
  static void Enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void Leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void Key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void Modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) {}
  static void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
  static constexpr wl_keyboard_listener kListener{Keymap, Enter, Leave, Key, Modifiers, RepeatInfo};
};

std::unique_ptr<XkbKeys> SeatKeymap(Client& client) {
  if (client.seat != nullptr && (client.seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
    KeymapReader reader;
    wl_keyboard* keyboard = wl_seat_get_keyboard(client.seat);
    wl_keyboard_add_listener(keyboard, &KeymapReader::kListener, &reader);
    client.Roundtrip();
    wl_keyboard_release(keyboard);
    if (!reader.text.empty()) {
      if (std::unique_ptr<XkbKeys> keys = XkbKeys::FromText(reader.text)) return keys;
    }
  }
  return XkbKeys::FromDefaultNames();
}

bool UploadKeymap(zwp_virtual_keyboard_v1* keyboard, const std::string& text) {
  const int fd = memfd_create("tapora-keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t size = text.size() + 1;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, text.c_str() + done, size - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The request carries a duplicate of the descriptor.
  if (ok) zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<std::uint32_t>(size));
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<VirtualDevices> VirtualDevices::Make(Client& client, WlrootsGuardian& guardian) {
  if (client.seat == nullptr || !client.Offers(zwlr_virtual_pointer_manager_v1_interface.name) ||
      !client.Offers(zwp_virtual_keyboard_manager_v1_interface.name)) {
    return nullptr;
  }
  std::unique_ptr<XkbKeys> keys = SeatKeymap(client);
  if (!keys) return nullptr;
  std::unique_ptr<VirtualDevices> devices(new VirtualDevices(client, guardian));
  devices->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
      client.Bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
  devices->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
      client.Bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  devices->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(devices->pointerManager_, client.seat);
  devices->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(devices->keyboardManager_, client.seat);
  const bool uploaded = UploadKeymap(devices->keyboard_, keys->Text());
  devices->keys_ = keys.release();
  // A device the compositor has not set up yet loses the first events sent through it.
  if (!uploaded || !client.Roundtrip()) return nullptr;
  return devices;
}

VirtualDevices::~VirtualDevices() {
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointerManager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  if (keyboardManager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  delete keys_;
}

std::uint32_t VirtualDevices::Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

bool VirtualDevices::MoveTo(const AbsoluteMotion& m) {
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), m.x, m.y, m.xExtent, m.yExtent);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return client_->Flush();
}

bool VirtualDevices::MoveBy(std::int32_t dx, std::int32_t dy) {
  zwlr_virtual_pointer_v1_motion(pointer_, Now(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
  zwlr_virtual_pointer_v1_frame(pointer_);
  return client_->Flush();
}

bool VirtualDevices::Button(std::uint32_t button, bool down) {
  const Held what{true, button};
  auto it = std::find(held_.begin(), held_.end(), what);
  if (down && it == held_.end()) held_.push_back(what);
  if (down) guardian_.ButtonDown(button);
  zwlr_virtual_pointer_v1_button(pointer_, Now(), button,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  const bool ok = client_->Flush();
  if (!down && it != held_.end()) held_.erase(it);
  if (!down && ok) guardian_.ButtonUp(button);
  return ok;
}

bool VirtualDevices::Key(std::uint32_t keycode, bool down) {
  const Held what{false, keycode};
  auto it = std::find(held_.begin(), held_.end(), what);
  if (down && it == held_.end()) held_.push_back(what);
  if (down) guardian_.KeyDown(keycode);
  zwp_virtual_keyboard_v1_key(keyboard_, Now(), keycode - 8,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // A virtual keyboard's modifiers are what its client says: without this, Shift then a types "a".
  const ModifierState mods = keys_->Update(keycode, down);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mods.depressed, mods.latched, mods.locked, mods.group);
  const bool ok = client_->Flush();
  if (!down && it != held_.end()) held_.erase(it);
  if (!down && ok) guardian_.KeyUp(keycode);
  return ok;
}

bool VirtualDevices::SendModifiers() {
  // wlroots passes modifiers on, and makes their keyboard the seat's current one, only when they
  // change; ours rarely do. A spare modifier, on and off in one flush, is that change: no key or
  // click goes between.
  const ModifierState mods = keys_->Modifiers();
  const std::uint32_t spare = keys_->SpareModifierMask() & ~mods.depressed;
  if (spare != 0) zwp_virtual_keyboard_v1_modifiers(keyboard_, mods.depressed | spare, mods.latched, mods.locked, mods.group);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mods.depressed, mods.latched, mods.locked, mods.group);
  return client_->Flush();
}

std::uint32_t VirtualDevices::KeycodeFor(std::uint32_t keysym) const { return keys_->KeycodeFor(keysym); }

bool VirtualDevices::Holds(std::uint32_t keycode) const {
  return keycode != 0 && std::find(held_.begin(), held_.end(), Held{false, keycode}) != held_.end();
}

bool VirtualDevices::HoldsAnyKey() const {
  return std::any_of(held_.begin(), held_.end(), [](const Held& h) { return !h.button; });
}

void VirtualDevices::ReleaseAll() {
  while (!held_.empty()) {
    const Held last = held_.back();
    const bool ok = last.button ? Button(last.code, false) : Key(last.code, false);
    // A broken connection's devices hold nothing any more.
    if (!ok) held_.clear();
  }
  client_->Roundtrip();
}

VirtualDevices* InputConnection::Locked::Devices() {
  if (client_ == nullptr) return nullptr;
  if (!owner_.devices_) owner_.devices_ = VirtualDevices::Make(*client_, owner_.guardian_);
  return owner_.devices_.get();
}

VirtualDevices* InputConnection::Locked::ExistingDevices() const {
  return client_ != nullptr ? owner_.devices_.get() : nullptr;
}

InputConnection::~InputConnection() { Drop(); }

void InputConnection::Drop() {
  if (devices_) devices_->Forget();
  devices_.reset();
  client_.reset();
}

InputConnection::Locked InputConnection::Lock() {
  Locked locked(*this);
  if (client_ && (client_->Broken() || !client_->TakePending())) Drop();
  if (!client_) client_ = Client::Open(nullptr);
  // An output that has just appeared tells its place in answer to our binding it: wait for that,
  // so that a click right after a hotplug already counts the new output.
  if (client_ &&
      std::any_of(client_->Outputs().begin(), client_->Outputs().end(), [](const auto& o) { return !o->Reported(); }) &&
      !client_->Roundtrip()) {
    Drop();
  }
  locked.client_ = client_.get();
  return locked;
}

}  // namespace platform::wlroots
