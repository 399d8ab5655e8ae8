/*
 * Models the keys a person holds and the hotkeys windows have registered. Register and Unregister
 * maintain the list that PressHotKey searches, and a match is sent at once through the attached
 * sink. Only the set of held keys is locked, since workers poll it; the registrations belong to
 * the window thread.
 */
#include "platform/sim/sim_keyboard.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/hotkeys.h"
#include "platform/input.h"

namespace platform::sim {

Keyboard& Keyboard::Get() {
  static Keyboard instance;
  return instance;
}

void Keyboard::Reset() {
  // ReleaseKeys takes keysMu_ itself, so it must not be called with that mutex held: std::mutex is
  // not recursive.
  ReleaseKeys();
  registrations_.clear();
  heldElsewhere_.clear();
}

void Keyboard::HoldElsewhere(UINT modifiers, UINT vk) { heldElsewhere_.insert({modifiers, vk}); }

bool Keyboard::PressHotKey(UINT modifiers, UINT vk) { return PressHotKey(modifiers, vk, GetTickCount()); }

bool Keyboard::PressHotKey(UINT modifiers, UINT vk, DWORD time) {
  // The keys go down before the search, so a handler that polls them sees them held. They stay
  // down even when nothing matches.
  if (modifiers & MOD_CONTROL) SetKeyDown(VK_CONTROL, true);
  SetKeyDown(static_cast<int>(vk), true);
  constexpr UINT kExtra = MOD_SHIFT | MOD_ALT | MOD_WIN;
  const bool elsewhere = heldElsewhere_.count({modifiers, vk}) != 0;
  const auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const HotKeyRegistration& r) {
    if (r.vk != vk) return false;
    if (r.modifiers == modifiers) return true;
    // With Control+Shift pressed (2 | 4 = 6), clearing the extra bits leaves 2, which matches a
    // Control registration that accepts extras. If another program holds Control+Shift with this
    // key, that match is refused. The sink then gets the registered modifiers, 2, not the 6
    // pressed.
    return r.extraModifiers && !elsewhere && (modifiers & ~kExtra) == r.modifiers;
  });
  if (it == registrations_.end() || sink_ == nullptr) return false;
  const HotKeyRegistration hit = *it;  // the handler may change the registrations
  sink_->HotKey(hit.hwnd, hit.id, hit.modifiers, hit.vk, time);
  return true;
}

void Keyboard::SetKeyDown(int vk, bool down) {
  std::lock_guard lock(keysMu_);
  if (down) {
    down_.insert(vk);
  } else {
    down_.erase(vk);
  }
}

void Keyboard::ReleaseKeys() {
  std::lock_guard lock(keysMu_);
  down_.clear();
}

bool Keyboard::KeyDown(int vk) const {
  std::lock_guard lock(keysMu_);
  return down_.count(vk) != 0;
}

bool Keyboard::AnyKeyDown() const {
  std::lock_guard lock(keysMu_);
  return !down_.empty();
}

BOOL Keyboard::Register(HWND hwnd, int id, UINT modifiers, UINT vk) {
  for (const HotKeyRegistration& r : registrations_) {
    // Refuses an id the window already uses, and a combination any window has registered.
    // Different windows may use the same id.
    if ((r.hwnd == hwnd && r.id == id) || (r.modifiers == modifiers && r.vk == vk)) return FALSE;
  }
  if (heldElsewhere_.count({modifiers, vk}) != 0) return FALSE;
  registrations_.push_back({hwnd, id, modifiers, vk});
  return TRUE;
}

BOOL Keyboard::Unregister(HWND hwnd, int id) {
  const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [&](const HotKeyRegistration& r) { return r.hwnd == hwnd && r.id == id; });
  if (it == registrations_.end()) return FALSE;
  registrations_.erase(it);
  return TRUE;
}

BOOL Keyboard::AcceptExtraModifiers(HWND hwnd, int id, bool accept) {
  const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                               [&](const HotKeyRegistration& r) { return r.hwnd == hwnd && r.id == id; });
  if (it == registrations_.end()) return FALSE;
  it->extraModifiers = accept;
  return TRUE;
}

void Keyboard::DropWindow(HWND hwnd) {
  std::erase_if(registrations_, [&](const HotKeyRegistration& r) { return r.hwnd == hwnd; });
}

}  // namespace platform::sim
