#include "platform/portal/keymap_keycodes.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/common/keysym_keycode.h"

namespace platform::portal {
namespace {

// xkb keycodes are evdev codes plus 8, for X11's sake.
constexpr xkb_keycode_t kEvdevOffset = 8;

}  // namespace

std::unique_ptr<KeymapKeycodes> KeymapKeycodes::FromText(const std::string& text) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context == nullptr) return nullptr;
  xkb_keymap* keymap =
      xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<KeymapKeycodes>(new KeymapKeycodes(context, keymap));
}

std::unique_ptr<KeymapKeycodes> KeymapKeycodes::FromDefaultNames() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context == nullptr) return nullptr;
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<KeymapKeycodes>(new KeymapKeycodes(context, keymap));
}

KeymapKeycodes::~KeymapKeycodes() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

std::uint32_t KeymapKeycodes::EvdevCodeFor(std::uint32_t keysym) const {
  const xkb_keycode_t kc = KeycodeForKeysym(keymap_, keysym, kEvdevOffset);
  return kc != 0 ? kc - kEvdevOffset : 0;
}

}  // namespace platform::portal
