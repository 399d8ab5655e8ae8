// Which key of a keymap types a keysym: one that gives it at the first level, else the first that
// gives it at any level (then with a modifier); 0 when none does. Keycodes below `from` are not
// looked at. For the backends that link xkbcommon.
#pragma once
#include <xkbcommon/xkbcommon.h>

namespace platform {

inline xkb_keycode_t KeycodeForKeysym(xkb_keymap* keymap, xkb_keysym_t keysym, xkb_keycode_t from = 0) {
  if (keysym == 0) return 0;
  xkb_keycode_t atHigherLevel = 0;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= last; ++kc) {
    if (kc < from) continue;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, kc, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms);
      for (int i = 0; i < count; ++i) {
        if (syms[i] != keysym) continue;
        if (level == 0) return kc;
        if (atHigherLevel == 0) atHigherLevel = kc;
      }
    }
  }
  return atHigherLevel;
}

}  // namespace platform
