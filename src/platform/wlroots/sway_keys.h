// Key combinations as sway's bindings spell them ("Ctrl+F2") and as they compare: one keysym and a
// modifier mask, so that "Control+f2", "ctrl+F2" and "$mod+F2" with $mod = Ctrl are the same key.
// Pure; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::wlroots {

// wlroots' modifier bits, which sway's binding masks use.
enum SwayModifier : std::uint32_t {
  kSwayShift = 1u << 0,
  kSwayLock = 1u << 1,
  kSwayCtrl = 1u << 2,
  kSwayAlt = 1u << 3,
  kSwayMod2 = 1u << 4,
  kSwayMod3 = 1u << 5,
  kSwaySuper = 1u << 6,
  kSwayMod5 = 1u << 7,
};

struct KeyCombo {
  std::uint32_t keysym = 0;
  std::uint32_t mask = 0;
  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// MOD_* flags as sway's mask.
std::uint32_t SwayMaskOf(UINT modifiers);
// The combination of a virtual key with MOD_* flags; nothing when the key has no keysym.
std::optional<KeyCombo> ComboOf(UINT modifiers, UINT vk);
// The combination as bindsym takes it, e.g. "Mod4+Ctrl+F2".
std::string ComboText(const KeyCombo& combo);

// Parses "Mod+Mod+key" with sway's modifier names (any case) and keysym names (any case). Nothing
// when it is not one keyboard key: an unknown name, a mouse button, several keys.
std::optional<KeyCombo> ParseCombo(std::string_view text);

// One bindsym line's arguments (after "bindsym"), flags first.
struct BindsymArgs {
  std::vector<std::string> flags;  // as written, e.g. "--release", "--input-device=1:1:kbd"
  bool release = false;
  std::string combo;     // as written
  std::string command;   // the rest, joined by spaces
};
std::optional<BindsymArgs> ParseBindsymArgs(const std::vector<std::string>& args);

}  // namespace platform::wlroots
