// The backend's connection for injection and cursor reads, with one virtual pointer and one
// virtual keyboard on it for as long as it lasts, and every press and release that goes through
// them, so that what is held is always known.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wayland_client/wl_connection.h"

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace platform::wlroots {

using wayland::Client;

class WlrootsGuardian;
class XkbKeys;

// Linux input button codes.
constexpr std::uint32_t kBtnLeft = 0x110;
constexpr std::uint32_t kBtnRight = 0x111;
constexpr std::uint32_t kBtnMiddle = 0x112;

// Users hold the lock of the connection they are on (InputConnection).
class VirtualDevices {
 public:
  // Devices on client, made known to the compositor, that tell the guardian what they hold; null
  // when the compositor refuses them.
  static std::unique_ptr<VirtualDevices> Make(Client& client, WlrootsGuardian& guardian);
  // The devices go before their managers.
  ~VirtualDevices();
  VirtualDevices(const VirtualDevices&) = delete;
  VirtualDevices& operator=(const VirtualDevices&) = delete;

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
  // Their connection broke: the compositor has let go of whatever they held.
  void Forget() { held_.clear(); }

  struct Held {
    bool button = false;
    std::uint32_t code = 0;
    friend bool operator==(const Held&, const Held&) = default;
  };

 private:
  VirtualDevices(Client& client, WlrootsGuardian& guardian) : client_(&client), guardian_(guardian) {}
  static std::uint32_t Now();

  Client* client_;
  WlrootsGuardian& guardian_;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  XkbKeys* keys_ = nullptr;
  std::vector<Held> held_;
};

// The connection itself, a piece of the backend's state: injection and cursor reads from any thread
// under one mutex (nothing else reads its queue, so its users dispatch pending events under that
// mutex). The pick opens one of its own.
class InputConnection {
 public:
  explicit InputConnection(WlrootsGuardian& guardian) : guardian_(guardian) {}
  // The devices go before the connection they are on.
  ~InputConnection();
  InputConnection(const InputConnection&) = delete;
  InputConnection& operator=(const InputConnection&) = delete;

  class Locked {
   public:
    // Null when the compositor cannot be reached.
    Client* client() const { return client_; }
    // The devices, made on first use; null when the compositor refuses them.
    VirtualDevices* Devices();
    // The devices if they exist already.
    VirtualDevices* ExistingDevices() const;

   private:
    friend class InputConnection;
    explicit Locked(InputConnection& owner) : lock_(owner.mutex_), owner_(owner) {}
    std::unique_lock<std::mutex> lock_;
    InputConnection& owner_;
    Client* client_ = nullptr;
  };

  // Locked for the caller. Connects when no connection is open (asked again at the next call); a
  // broken connection is replaced by a new one, and its devices with it.
  Locked Lock();

 private:
  void Drop();

  WlrootsGuardian& guardian_;
  std::mutex mutex_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<VirtualDevices> devices_;
};

}  // namespace platform::wlroots
