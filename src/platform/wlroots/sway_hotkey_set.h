// The registered hotkeys as sway bindings: each one a "bindsym --no-repeat <combo> nop <tag>" and
// a --release twin, whose events tell when the key goes down and up again. A combination that the
// user's configuration binds is never taken: bindsym would silently replace the user's binding for
// the session and unbindsym would then delete it. sway drops every runtime binding on reload, so
// they are bound again then, each checked against the new configuration. They live in the default
// mode whatever mode the user is in when they are made.
// Pure but for the port to sway; window thread.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_keys.h"

namespace platform::wlroots {

// What the hotkeys ask of sway.
class SwayCommandPort {
 public:
  virtual ~SwayCommandPort() = default;
  // RUN_COMMAND, result checked.
  virtual bool Run(const std::string& command, std::string* why) = 0;
  // The configuration's commands, includes followed; nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> ConfigCommands(std::string* why) = 0;
  // The binding mode in effect (get_binding_state); nothing when sway does not tell.
  virtual std::optional<std::string> BindingMode() = 0;
};

struct HotKeyHit {
  HWND hwnd = nullptr;
  int id = 0;
  UINT modifiers = 0;
  UINT vk = 0;
};

// The unbindsym arguments of one bound hotkey's two bindings.
std::vector<std::string> UnbindArguments(const KeyCombo& combo);

class SwayHotKeySet {
 public:
  // tag names this process in the bindings' nop text, e.g. "tapora-1234".
  SwayHotKeySet(SwayCommandPort& port, std::string tag) : port_(port), tag_(std::move(tag)) {}

  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk);
  BOOL Unregister(HWND hwnd, int id);
  void DropWindow(HWND hwnd);
  BOOL AcceptExtraModifiers(HWND hwnd, int id, bool accept);
  // Gives every binding back (the program ends); the registrations stay.
  void UnbindAll();

  // An event off the subscription; a press of one of ours comes back as a hit.
  std::optional<HotKeyHit> OnEvent(const IpcEvent& event);

  // Between a hotkey's press and its release binding.
  bool KeyHeld(UINT vk) const;
  bool AnyKeyHeld() const;
  // Called when a hotkey's key has gone up (its release binding fired).
  void OnKeyReleased(std::function<void()> handler) { onKeyReleased_ = std::move(handler); }
  // The unbindsym arguments of every binding held now, for a guardian.
  std::vector<std::string> HeldBindings() const;
  bool Empty() const { return keys_.empty(); }
  // Why the last Register refused, for the log.
  const std::string& LastRefusal() const { return refusal_; }

 private:
  struct Entry {
    HWND hwnd = nullptr;
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
    KeyCombo combo;
    std::string pressCommand;
    std::string releaseCommand;
    bool bound = false;
    bool held = false;
    bool extraModifiers = false;
  };

  // Whether the configuration binds the combination; nothing when it cannot be read.
  std::optional<bool> ConfigBinds(const KeyCombo& combo, const std::vector<std::string>& commands);
  // bindsym and unbindsym act on the mode in effect: ours live in the default mode.
  bool RunInDefaultMode(const std::string& command, std::string* why);
  bool Bind(Entry& entry);
  void Unbind(Entry& entry);
  void Rebind();

  SwayCommandPort& port_;
  std::string tag_;
  unsigned serial_ = 0;
  std::vector<Entry> keys_;
  std::string refusal_;
  std::function<void()> onKeyReleased_;
};

}  // namespace platform::wlroots
