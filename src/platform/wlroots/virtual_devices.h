// One virtual pointer and one virtual keyboard on the shared connection for the life of the process,
// and every press and release that goes through them, so that what is held is always known.
// Callers hold the shared connection's lock.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/wlroots/wl_connection.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace platform::wlroots {

class XkbKeys;

// Linux input button codes.
constexpr std::uint32_t kBtnLeft = 0x110;
constexpr std::uint32_t kBtnRight = 0x111;
constexpr std::uint32_t kBtnMiddle = 0x112;

class VirtualDevices {
 public:
  // The devices on this connection, created (and made known to the compositor) on first use; null
  // when the compositor refuses them.
  static VirtualDevices* On(Client& client);
  // The devices on this connection if they exist already.
  static VirtualDevices* Existing(Client& client);

  // Absolute motion across the layout, or relative motion, each closed by a frame.
  bool MoveTo(const AbsoluteMotion& motion);
  bool MoveBy(std::int32_t dx, std::int32_t dy);
  // A motion that goes nowhere, after which the compositor gives the pointer to whatever surface is
  // under it: sway does not when the surface that had it goes away.
  bool Nudge() { return MoveBy(0, 0); }
  // The only paths by which a button or key goes down or up. keycode is xkb's (evdev + 8).
  bool Button(std::uint32_t button, bool down);
  bool Key(std::uint32_t keycode, bool down);
  // Tells the seat this keyboard's modifiers again, which makes them the ones that clients see,
  // whatever another keyboard still holds.
  bool SendModifiers();
  // The keycode of the uploaded keymap that types keysym; 0 when none does.
  std::uint32_t KeycodeFor(std::uint32_t keysym) const;
  bool Holds(std::uint32_t keycode) const;
  bool HoldsAnyKey() const;
  // Every held key and button, latest first.
  void ReleaseAll();

  struct Held {
    bool button = false;
    std::uint32_t code = 0;
    friend bool operator==(const Held&, const Held&) = default;
  };

 private:
  VirtualDevices() = default;
  ~VirtualDevices();
  static std::uint32_t Now();

  Client* client_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  XkbKeys* keys_ = nullptr;
  std::vector<Held> held_;
};

}  // namespace platform::wlroots
