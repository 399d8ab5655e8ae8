// Which key of the keymap EIS sends makes a keysym: libei takes evdev keycodes, the program speaks
// keysyms. Pure after it is made; one owner thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace platform::portal {

class KeymapKeycodes {
 public:
  // From a keymap in XKB_KEYMAP_FORMAT_TEXT_V1; null when it does not compile.
  static std::unique_ptr<KeymapKeycodes> FromText(const std::string& text);
  // xkbcommon's default names (evdev rules, us), for a keyboard that came with no keymap.
  static std::unique_ptr<KeymapKeycodes> FromDefaultNames();
  ~KeymapKeycodes();
  KeymapKeycodes(const KeymapKeycodes&) = delete;
  KeymapKeycodes& operator=(const KeymapKeycodes&) = delete;

  // The evdev code of the key that types keysym in the first layout: a key with it at level 0 wins
  // over one that needs a modifier (the program holds its modifiers itself); 0 when no key has it.
  std::uint32_t EvdevCodeFor(std::uint32_t keysym) const;

 private:
  KeymapKeycodes(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {}
  xkb_context* context_;
  xkb_keymap* keymap_;
};

}  // namespace platform::portal
