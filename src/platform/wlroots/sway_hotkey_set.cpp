#include "platform/wlroots/sway_hotkey_set.h"

#include <algorithm>
#include <cstdio>

#include "platform/wlroots/sway_config.h"

namespace platform::wlroots {
namespace {

// sway matches a binding against the modifiers of the keyboard that sent the key, and a virtual
// keyboard is never grouped with another: a Shift that our replay holds on its own virtual
// keyboard does not keep the user's Ctrl+F3 from matching (measured on sway 1.7). So accepting
// extra modifiers needs no further bindings.
constexpr bool kExtraModifiersBlockBindings = false;

std::string PressArguments(const KeyCombo& combo) { return "--no-repeat " + ComboText(combo); }
std::string ReleaseArguments(const KeyCombo& combo) { return "--release " + ComboText(combo); }

}  // namespace

std::vector<std::string> UnbindArguments(const KeyCombo& combo) {
  return {PressArguments(combo), ReleaseArguments(combo)};
}

std::optional<bool> SwayHotKeySet::ConfigBinds(const KeyCombo& combo, const std::vector<std::string>& commands) {
  for (const ConfigBinding& b : DefaultModeBindings(commands).keys) {
    if (b.combo == combo) {
      refusal_ = "sway's configuration binds it: " + b.text;
      return true;
    }
  }
  return false;
}

bool SwayHotKeySet::RunInDefaultMode(const std::string& command, std::string* why) {
  const std::optional<std::string> mode = port_.BindingMode();
  if (!mode || *mode == "default") return port_.Run(command, why);
  return port_.Run("mode default; " + command + "; mode " + QuoteCommandWord(*mode), why);
}

bool SwayHotKeySet::Bind(Entry& e) {
  std::string why;
  if (!RunInDefaultMode("bindsym " + PressArguments(e.combo) + " " + e.pressCommand, &why)) {
    refusal_ = "sway did not take the binding: " + why;
    return false;
  }
  if (!RunInDefaultMode("bindsym " + ReleaseArguments(e.combo) + " " + e.releaseCommand, &why)) {
    refusal_ = "sway did not take the release binding: " + why;
    RunInDefaultMode("unbindsym " + PressArguments(e.combo), nullptr);
    return false;
  }
  e.bound = true;
  return true;
}

void SwayHotKeySet::Unbind(Entry& e) {
  // Only what is ours now: after a reload the combination may be the configuration's.
  if (!e.bound) return;
  for (const std::string& args : UnbindArguments(e.combo)) RunInDefaultMode("unbindsym " + args, nullptr);
  e.bound = false;
  e.held = false;
}

BOOL SwayHotKeySet::Register(HWND hwnd, int id, UINT modifiers, UINT vk) {
  refusal_.clear();
  const std::optional<KeyCombo> combo = ComboOf(modifiers, vk);
  for (const Entry& e : keys_) {
    if ((e.hwnd == hwnd && e.id == id) || (e.modifiers == modifiers && e.vk == vk) || (combo && e.combo == *combo)) {
      refusal_ = "registered already";
      return FALSE;
    }
  }
  if (!combo || ComboText(*combo).empty()) {
    refusal_ = "no such key";
    return FALSE;
  }
  std::string why;
  const std::optional<std::vector<std::string>> commands = port_.ConfigCommands(&why);
  if (!commands) {
    refusal_ = "sway's configuration cannot be read: " + why;
    return FALSE;
  }
  if (ConfigBinds(*combo, *commands).value_or(true)) return FALSE;
  Entry e{hwnd, id, modifiers, vk, *combo};
  const std::string name = tag_ + "-" + std::to_string(++serial_);
  e.pressCommand = "nop " + name;
  e.releaseCommand = "nop " + name + "-up";
  if (!Bind(e)) return FALSE;
  keys_.push_back(std::move(e));
  return TRUE;
}

BOOL SwayHotKeySet::Unregister(HWND hwnd, int id) {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Entry& e) { return e.hwnd == hwnd && e.id == id; });
  if (it == keys_.end()) return FALSE;
  Unbind(*it);
  keys_.erase(it);
  return TRUE;
}

void SwayHotKeySet::DropWindow(HWND hwnd) {
  for (Entry& e : keys_) {
    if (e.hwnd == hwnd) Unbind(e);
  }
  std::erase_if(keys_, [&](const Entry& e) { return e.hwnd == hwnd; });
}

BOOL SwayHotKeySet::AcceptExtraModifiers(HWND hwnd, int id, bool accept) {
  const auto it = std::find_if(keys_.begin(), keys_.end(), [&](const Entry& e) { return e.hwnd == hwnd && e.id == id; });
  if (it == keys_.end()) return FALSE;
  static_assert(!kExtraModifiersBlockBindings, "extra modifiers would need bindings of their own");
  it->extraModifiers = accept;
  return TRUE;
}

void SwayHotKeySet::UnbindAll() {
  for (Entry& e : keys_) Unbind(e);
}

void SwayHotKeySet::Rebind() {
  std::string why;
  const std::optional<std::vector<std::string>> commands = port_.ConfigCommands(&why);
  for (Entry& e : keys_) {
    e.bound = false;
    e.held = false;
    if (!commands) {
      std::fprintf(stderr, "Tapora: hotkey %s is gone after sway's reload: the configuration cannot be read (%s)\n",
                   ComboText(e.combo).c_str(), why.c_str());
      continue;
    }
    if (ConfigBinds(e.combo, *commands).value_or(true) || !Bind(e)) {
      std::fprintf(stderr, "Tapora: hotkey %s is gone after sway's reload: %s\n", ComboText(e.combo).c_str(),
                   refusal_.c_str());
    }
  }
}

std::optional<HotKeyHit> SwayHotKeySet::OnEvent(const IpcEvent& event) {
  if (event.kind == IpcEvent::kReload) {
    Rebind();
    return std::nullopt;
  }
  if (event.kind != IpcEvent::kBinding) return std::nullopt;
  for (Entry& e : keys_) {
    if (!e.bound) continue;
    if (event.command == e.pressCommand) {
      e.held = true;
      return HotKeyHit{e.hwnd, e.id, e.modifiers, e.vk};
    }
    if (event.command == e.releaseCommand) {
      e.held = false;
      if (onKeyReleased_) onKeyReleased_();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool SwayHotKeySet::KeyHeld(UINT vk) const {
  return std::any_of(keys_.begin(), keys_.end(), [&](const Entry& e) { return e.held && e.vk == vk; });
}

bool SwayHotKeySet::AnyKeyHeld() const {
  return std::any_of(keys_.begin(), keys_.end(), [](const Entry& e) { return e.held; });
}

std::vector<std::string> SwayHotKeySet::HeldBindings() const {
  std::vector<std::string> out;
  for (const Entry& e : keys_) {
    if (!e.bound) continue;
    for (std::string& args : UnbindArguments(e.combo)) out.push_back(std::move(args));
  }
  return out;
}

}  // namespace platform::wlroots
