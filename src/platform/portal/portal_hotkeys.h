// The hotkeys on a portal desktop: one GlobalShortcuts session holds every registered combination,
// and each change is a new session (a bound session keeps its keys), of one token, so that a
// restart finds its own. KDE's kglobalaccel is asked first whether the combination is free: KWin's own
// keys (Ctrl+F2: "Switch to Desktop 2") are reported bound by the portal and never fire. Nothing
// of ours is left in kglobalaccel after a key is given back.
// GNOME (48: only under gnome-shell, for a program known by its id) keeps each shortcut's key under
// its id, and asks the user once, in a dialog that may stay up for long: the ids there are the
// window's hotkey ids, a change of key alone binds nothing new, a bind never waits for its answer
// (Settle handles it later), and where GNOME's key differs from the window's, or the user declined
// it, the window is told (TakeNotices).
// Window thread, on a bus connection of its own: the input's calls from other threads never read
// its signals. KeyHeld and AnyKeyHeld: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // GNOME's key for a hotkey, once the user has answered, where it is not the window's: desktopKey
  // in GNOME's own spelling ("Ctrl+F5"), "" when GNOME holds none for it.
  struct Notice {
    HWND hwnd;
    int id;
    std::string desktopKey;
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
  // What GNOME's settings call the hotkey; before Register.
  void Name(HWND hwnd, int id, std::string name);
  // GNOME: binds what this turn's calls changed, and takes in a bind's answer. Out of any dispatch
  // of the bus (it waits for short answers itself).
  void Settle();
  // What the window is to learn since the last call.
  std::vector<Notice> TakeNotices();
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
  // GNOME's words for a key ("Press <Control>F2", "<Ctrl><Shift>a") as modifiers and a virtual key,
  // and as it shows them ("Ctrl+Shift+A"); vk 0 for a key the program cannot register.
  struct DesktopKey {
    UINT modifiers = 0;
    UINT vk = 0;
    std::string label;
  };
  static std::optional<DesktopKey> ParseGnomeTrigger(const std::string& trigger);

 private:
  struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
    bool extras = false;
    std::string token;  // its shortcuts' ids begin with it
    bool held = false;
    // GNOME's key for it, where it holds one: its Activated means that combination.
    std::optional<DesktopKey> desktop;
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
  void BindOnGnome();
  void TakeGnomeAnswer();
  void TellGnomeKeys();

  PortalBus& bus_;
  InjectingCheck injecting_;
  bool available_ = false;
  bool gnome_ = false;
  std::map<std::pair<HWND, int>, std::string> names_;
  // GNOME: a change waits for Settle; the bind in flight; its answer, until Settle takes it in.
  bool settle_ = false;
  std::unique_ptr<PortalBus::PendingRequest> binding_;
  std::optional<Response> answer_;
  // What the live session was asked for (id: the combination), and GNOME's words for what it holds.
  std::map<std::string, std::string> asked_;
  std::map<std::string, std::string> triggers_;
  // Per hotkey, what the window was last told, so that it is told each thing once.
  std::map<std::pair<HWND, int>, std::string> told_;
  std::vector<Notice> notices_;
  std::vector<HotKey> keys_;
  std::string session_;
  std::vector<Hit> hits_;
  mutable std::mutex heldMu_;
  std::multiset<UINT> heldKeys_;  // the vk of each hotkey between Activated and Deactivated
  PortalBus::SignalWatch activated_;
  PortalBus::SignalWatch deactivated_;
};

}  // namespace platform::portal
