// The virtual keyboard's side of xkbcommon: which keycode of the uploaded keymap makes a keysym, and
// the modifier state the compositor must be told after each key (a virtual keyboard's modifiers are
// whatever its client says, not what its keys imply). Pure; one owner thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::wlroots {

struct ModifierState {
  std::uint32_t depressed = 0;
  std::uint32_t latched = 0;
  std::uint32_t locked = 0;
  std::uint32_t group = 0;
  friend bool operator==(const ModifierState&, const ModifierState&) = default;
};

class XkbKeys {
 public:
  // From a keymap in XKB_KEYMAP_FORMAT_TEXT_V1; null when it does not compile.
  static std::unique_ptr<XkbKeys> FromText(const std::string& text);
  // xkbcommon's default names; the XKB_DEFAULT_* environment overrides them unless ignored.
  static std::unique_ptr<XkbKeys> FromDefaultNames(bool ignoreEnvironment = false);
  ~XkbKeys();
  XkbKeys(const XkbKeys&) = delete;
  XkbKeys& operator=(const XkbKeys&) = delete;

  // The xkb keycode (evdev + 8) that types keysym in the first layout: a key that has it at level 0
  // wins over one that needs a modifier; 0 when no key has it.
  std::uint32_t KeycodeFor(std::uint32_t keysym) const;
  // Follows a key press or release and returns the modifiers that result.
  ModifierState Update(std::uint32_t keycode, bool down);
  ModifierState Modifiers() const;
  // A modifier bit that no key of the keymap sets and that carries no real modifier (a virtual
  // modifier mapped to none; else a real one no key sets), for a change that means nothing; 0 when
  // the keymap has none.
  std::uint32_t SpareModifierMask() const;
  // The keymap as text, for uploading.
  std::string Text() const;

 private:
  XkbKeys(xkb_context* context, xkb_keymap* keymap, xkb_state* state);
  xkb_context* context_;
  xkb_keymap* keymap_;
  xkb_state* state_;
  std::uint32_t spare_;
};

}  // namespace platform::wlroots
