// The hotkeys on a portal desktop: one GlobalShortcuts session holds every registered combination,
// and each change is a new session (a bound session keeps its keys), of one token, so that a
// restart finds its own. KDE's kglobalaccel is asked first whether the combination is free: KWin's own
// keys (Ctrl+F2: "Switch to Desktop 2") are reported bound by the portal and never fire. Nothing
// of ours is left in kglobalaccel after a key is given back.
// Window thread, on a bus connection of its own: the input's calls from other threads never read
// its signals. KeyHeld and AnyKeyHeld: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/portal/portal_bus.h"
#include "platform/types.h"

namespace platform::portal {

class PortalHotKeys {
 public:
  static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

  // A hotkey fired: to be reported once the bus is let go.
  struct Hit {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
  };
  // Whether our own input holds the combination now: its Activated is ours, not the user's.
  using InjectingCheck = std::function<bool(UINT modifiers, UINT vk)>;

  PortalHotKeys(PortalBus& bus, InjectingCheck injecting);
  ~PortalHotKeys();
  PortalHotKeys(const PortalHotKeys&) = delete;
  PortalHotKeys& operator=(const PortalHotKeys&) = delete;

  bool Available() const { return available_; }

  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk);
  BOOL Unregister(HWND hwnd, int id);
  void DropWindow(HWND hwnd);
  BOOL AcceptExtraModifiers(HWND hwnd, int id, bool accept);
  // The session closed and its component cleaned up.
  void ReleaseAll();

  // Between Activated and Deactivated.
  bool KeyHeld(UINT vk) const;
  bool AnyKeyHeld() const;
  // What fired since the last call.
  std::vector<Hit> TakeHits();

  // The XDG shortcuts text of a combination ("CTRL+F2"), and the session token made from it;
  // "" when the key has no name there.
  static std::string TriggerText(UINT modifiers, UINT vk);
  static std::string TokenFor(UINT modifiers, UINT vk, bool extras);

 private:
  struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
    bool extras = false;
    std::string token;  // its shortcuts' ids begin with it
    bool held = false;
  };

  // Closes the session and binds every key (and, with extras, the same key with any of Shift, Alt
  // and the Windows key besides) in a new one; false with the reason in *why.
  bool Rebind(std::string* why);
  void Restore(std::vector<HotKey> before);
  void CloseSession();
  bool Taken(UINT modifiers, UINT vk, std::string* why);
  bool ComponentCall(const std::string& path, const char* method);
  void CleanUpComponent(bool justClosed);
  void OnSignal(sd_bus_message* m, bool activated);
  void SetHeld(HotKey& key, bool held);

  PortalBus& bus_;
  InjectingCheck injecting_;
  bool available_ = false;
  std::vector<HotKey> keys_;
  std::string session_;
  std::vector<Hit> hits_;
  mutable std::mutex heldMu_;
  std::multiset<UINT> heldKeys_;  // the vk of each hotkey between Activated and Deactivated
  PortalBus::SignalWatch activated_;
  PortalBus::SignalWatch deactivated_;
};

}  // namespace platform::portal
