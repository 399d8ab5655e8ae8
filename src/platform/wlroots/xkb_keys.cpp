#include "platform/wlroots/xkb_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>

#include "platform/common/keysym_keycode.h"

namespace platform::wlroots {
namespace {

std::unique_ptr<XkbKeys> Null() { return nullptr; }

// xkbcommon's first eight modifiers: Shift, Lock, Control, Mod1 to Mod5.
constexpr xkb_mod_mask_t kRealModifiers = 0xffu;

// Every modifier that some key of the keymap sets, held or once let go (a lock, a latch).
xkb_mod_mask_t ModifiersOfKeys(xkb_keymap* keymap) {
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) return ~xkb_mod_mask_t{0};
  const auto components =
      static_cast<xkb_state_component>(XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED);
  xkb_mod_mask_t mods = 0;
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
    xkb_state_update_key(state, kc, XKB_KEY_DOWN);
    mods |= xkb_state_serialize_mods(state, components);
    xkb_state_update_key(state, kc, XKB_KEY_UP);
    mods |= xkb_state_serialize_mods(state, components);
  }
  xkb_state_unref(state);
  return mods;
}

// Newer keymaps (Debian 13's xkeyboard-config) give Mod3 to the LevelFive key and leave no real
// modifier to spare. A virtual modifier mapped to no real one is spare in old and new: no key sets
// it, a compositor's xkb_state_update_mask keeps it as it is, and it stands for nothing a client
// knows. Failing that, a real modifier that no key sets.
xkb_mod_mask_t FindSpareModifier(xkb_keymap* keymap) {
  const xkb_mod_mask_t ofKeys = ModifiersOfKeys(keymap);
  xkb_state* probe = xkb_state_new(keymap);
  if (probe == nullptr) return 0;
  xkb_mod_mask_t real = 0;
  xkb_mod_mask_t spare = 0;
  const xkb_mod_index_t count = std::min<xkb_mod_index_t>(xkb_keymap_num_mods(keymap), 32);
  for (xkb_mod_index_t index = 0; index < count && spare == 0; ++index) {
    const xkb_mod_mask_t bit = 1u << index;
    if ((ofKeys & bit) != 0) continue;
    xkb_state_update_mask(probe, bit, 0, 0, 0, 0, 0);
    const xkb_mod_mask_t seen = xkb_state_serialize_mods(probe, XKB_STATE_MODS_DEPRESSED);
    if ((seen & bit) == 0) continue;
    if ((bit & kRealModifiers) != 0) {
      if (real == 0) real = bit;
    } else if ((seen & kRealModifiers) == 0) {
      spare = bit;
    }
  }
  xkb_state_unref(probe);
  return spare != 0 ? spare : real;
}

}  // namespace

XkbKeys::XkbKeys(xkb_context* context, xkb_keymap* keymap, xkb_state* state)
    : context_(context), keymap_(keymap), state_(state), spare_(FindSpareModifier(keymap)) {}

XkbKeys::~XkbKeys() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::unique_ptr<XkbKeys> XkbKeys::FromText(const std::string& text) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return Null();
  xkb_keymap* keymap =
      xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_state* state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return Null();
  }
  return std::unique_ptr<XkbKeys>(new XkbKeys(context, keymap, state));
}

std::unique_ptr<XkbKeys> XkbKeys::FromDefaultNames(bool ignoreEnvironment) {
  xkb_context* context =
      xkb_context_new(ignoreEnvironment ? XKB_CONTEXT_NO_ENVIRONMENT_NAMES : XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return Null();
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_state* state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return Null();
  }
  return std::unique_ptr<XkbKeys>(new XkbKeys(context, keymap, state));
}

std::uint32_t XkbKeys::KeycodeFor(std::uint32_t keysym) const { return KeycodeForKeysym(keymap_, keysym); }

ModifierState XkbKeys::Update(std::uint32_t keycode, bool down) {
  xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  return Modifiers();
}

ModifierState XkbKeys::Modifiers() const {
  return ModifierState{xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                       xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                       xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
}

std::uint32_t XkbKeys::SpareModifierMask() const { return spare_; }

std::string XkbKeys::Text() const {
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return {};
  std::string result(text);
  std::free(text);
  return result;
}

}  // namespace platform::wlroots
