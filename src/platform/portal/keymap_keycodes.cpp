#include "platform/portal/keymap_keycodes.h"

#include <xkbcommon/xkbcommon.h>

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
  if (keysym == 0) return 0;
  xkb_keycode_t atHigherLevel = 0;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= last; ++kc) {
    if (kc < kEvdevOffset) continue;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, kc, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] != keysym) continue;
        if (level == 0) return kc - kEvdevOffset;
        if (atHigherLevel == 0) atHigherLevel = kc;
      }
    }
  }
  return atHigherLevel != 0 ? atHigherLevel - kEvdevOffset : 0;
}

}  // namespace platform::portal
