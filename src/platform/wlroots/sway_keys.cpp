// Key combinations in sway's spelling, through xkbcommon's keysym names.
#include "platform/wlroots/sway_keys.h"

#include <strings.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/common/vk_keysym.h"
#include "platform/hotkeys.h"

namespace platform::wlroots {
namespace {

struct ModifierName {
  const char* name;
  std::uint32_t mask;
};
// sway's names; the first of each bit is the one we write.
constexpr ModifierName kModifierNames[] = {
    {"Mod4", kSwaySuper}, {"Super", kSwaySuper}, {"Mod1", kSwayAlt},   {"Alt", kSwayAlt},
    {"Ctrl", kSwayCtrl},  {"Control", kSwayCtrl}, {"Shift", kSwayShift}, {"Lock", kSwayLock},
    {"Mod2", kSwayMod2},  {"Mod3", kSwayMod3},    {"Mod5", kSwayMod5},
};

std::uint32_t ModifierMaskByName(const std::string& name) {
  for (const ModifierName& m : kModifierNames) {
    if (strcasecmp(m.name, name.c_str()) == 0) return m.mask;
  }
  return 0;
}

}  // namespace

std::uint32_t SwayMaskOf(UINT modifiers) {
  std::uint32_t mask = 0;
  if (modifiers & MOD_ALT) mask |= kSwayAlt;
  if (modifiers & MOD_CONTROL) mask |= kSwayCtrl;
  if (modifiers & MOD_SHIFT) mask |= kSwayShift;
  if (modifiers & MOD_WIN) mask |= kSwaySuper;
  return mask;
}

std::optional<KeyCombo> ComboOf(UINT modifiers, UINT vk) {
  if (vk == 0 || vk > 0xFFFF) return std::nullopt;
  const KeySymValue keysym = VkToKeysym(static_cast<WORD>(vk));
  if (keysym == 0) return std::nullopt;
  return KeyCombo{static_cast<std::uint32_t>(keysym), SwayMaskOf(modifiers)};
}

std::string ComboText(const KeyCombo& combo) {
  std::string text;
  std::uint32_t written = 0;
  for (const ModifierName& m : kModifierNames) {
    if ((combo.mask & m.mask) == 0 || (written & m.mask) != 0) continue;
    text += m.name;
    text += '+';
    written |= m.mask;
  }
  char name[64];
  if (xkb_keysym_get_name(combo.keysym, name, sizeof name) <= 0) return {};
  return text + name;
}

std::optional<KeyCombo> ParseCombo(std::string_view text) {
  KeyCombo combo;
  bool haveKey = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string part(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (part.empty()) return std::nullopt;
    if (const std::uint32_t mask = ModifierMaskByName(part); mask != 0) {
      combo.mask |= mask;
    } else {
      const xkb_keysym_t keysym = xkb_keysym_from_name(part.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
      if (keysym == XKB_KEY_NoSymbol || haveKey) return std::nullopt;
      combo.keysym = keysym;
      haveKey = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!haveKey) return std::nullopt;
  return combo;
}

std::optional<BindsymArgs> ParseBindsymArgs(const std::vector<std::string>& args) {
  BindsymArgs parsed;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    parsed.flags.push_back(args[i]);
    if (args[i] == "--release") parsed.release = true;
  }
  if (i + 1 >= args.size()) return std::nullopt;
  parsed.combo = args[i];
  for (++i; i < args.size(); ++i) {
    if (!parsed.command.empty()) parsed.command += ' ';
    parsed.command += args[i];
  }
  return parsed;
}

}  // namespace platform::wlroots
