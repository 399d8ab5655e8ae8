// Keycodes and modifiers of the virtual keyboard, on the keymap of xkbcommon's default names
// (evdev rules, pc105, us).
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/common/vk_keysym.h"
#include "platform/wlroots/xkb_keys.h"

namespace platform::wlroots {
namespace {

std::unique_ptr<XkbKeys> DefaultKeys() {
  std::unique_ptr<XkbKeys> keys = XkbKeys::FromDefaultNames(/*ignoreEnvironment=*/true);
  if (!keys) ADD_FAILURE() << "xkbcommon compiled no default keymap";
  return keys;
}

TEST(WaylandXkbKeys, VirtualKeysFindTheirKeycodes) {
  const std::unique_ptr<XkbKeys> keys = DefaultKeys();
  ASSERT_TRUE(keys);
  struct Case {
    const char* what;
    WORD vk;
    std::uint32_t keycode;
  };
  const Case cases[] = {
      {"A", 'A', 38},
      {"Z", 'Z', 52},
      {"1", '1', 10},
      {"F2", 0x71, 68},
      {"Shift (left)", 0x10, 50},
      {"right Shift", 0xA1, 62},
      {"Ctrl", 0x11, 37},
      {"Return", 0x0D, 36},
      {"keypad *", 0x6A, 63},
      // KP_1 sits at level 1 of KP_End.
      {"keypad 1", 0x61, 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys->KeycodeFor(static_cast<std::uint32_t>(VkToKeysym(c.vk))), c.keycode);
  }
}

TEST(WaylandXkbKeys, AKeyWithTheKeysymAtLevelZeroWins) {
  const std::unique_ptr<XkbKeys> keys = DefaultKeys();
  ASSERT_TRUE(keys);
  // "<" is Shift+comma (59) and, on pc105, unshifted on the extra key (94).
  EXPECT_EQ(keys->KeycodeFor(XKB_KEY_less), 94u);
  // Only at level 1: Shift+1.
  EXPECT_EQ(keys->KeycodeFor(XKB_KEY_exclam), 10u);
  EXPECT_EQ(keys->KeycodeFor(XKB_KEY_Greek_alpha), 0u);
  EXPECT_EQ(keys->KeycodeFor(0), 0u);
}

TEST(WaylandXkbKeys, ModifiersFollowTheKeys) {
  const std::unique_ptr<XkbKeys> keys = DefaultKeys();
  ASSERT_TRUE(keys);
  constexpr std::uint32_t kShift = 1u << 0;
  constexpr std::uint32_t kLock = 1u << 1;
  EXPECT_EQ(keys->Update(50, true), (ModifierState{kShift, 0, 0, 0}));
  EXPECT_EQ(keys->Update(38, true), (ModifierState{kShift, 0, 0, 0}));
  EXPECT_EQ(keys->Update(38, false), (ModifierState{kShift, 0, 0, 0}));
  EXPECT_EQ(keys->Update(50, false), (ModifierState{}));
  // Caps Lock stays locked after its release, until pressed again.
  keys->Update(66, true);
  EXPECT_EQ(keys->Update(66, false), (ModifierState{0, 0, kLock, 0}));
  keys->Update(66, true);
  EXPECT_EQ(keys->Update(66, false), (ModifierState{}));
}

// A keymap without virtual modifiers, in which no key sets Control.
constexpr char kRealModifiersOnly[] = R"(xkb_keymap {
  xkb_keycodes { minimum = 8; maximum = 255; <AC01> = 38; <LFSH> = 50; <CAPS> = 66; };
  xkb_types {
    type "ONE_LEVEL" { modifiers = none; map[none] = Level1; level_name[Level1] = "Any"; };
    type "TWO_LEVEL" {
      modifiers = Shift; map[Shift] = Level2; level_name[Level1] = "Base"; level_name[Level2] = "Shift";
    };
  };
  xkb_compat {
    interpret Shift_L { action = SetMods(modifiers = Shift); };
    interpret Caps_Lock { action = LockMods(modifiers = Lock); };
  };
  xkb_symbols {
    key <AC01> { type = "TWO_LEVEL", [ a, A ] };
    key <LFSH> { [ Shift_L ] };
    key <CAPS> { [ Caps_Lock ] };
    modifier_map Shift { <LFSH> };
    modifier_map Lock { <CAPS> };
  };
};)";

// The spare modifier, on and off, is a change of our keyboard's modifiers that means nothing: no key
// may set it (it would then be on already), and the compositor, which compiles the keymap we upload,
// must keep it as it is and with no real modifier beside it.
TEST(WaylandXkbKeys, TheSpareModifierIsNoKeysModifier) {
  constexpr std::uint32_t kReal = 0xffu;
  struct Case {
    const char* what;
    std::unique_ptr<XkbKeys> keys;
    std::uint32_t realPart;  // of the spare: none, or the real modifier it is
  };
  Case cases[] = {
      // Debian 13's xkeyboard-config gives Mod3 to the LevelFive key (203).
      {"default names", DefaultKeys(), 0},
      {"real modifiers only", XkbKeys::FromText(kRealModifiersOnly), 1u << 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.keys);
    const std::uint32_t spare = c.keys->SpareModifierMask();
    ASSERT_NE(spare, 0u);
    EXPECT_EQ(spare & (spare - 1), 0u) << "one modifier";
    EXPECT_EQ(spare & kReal, c.realPart);

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* uploaded = xkb_keymap_new_from_string(context, c.keys->Text().c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(uploaded, nullptr);
    xkb_state* compositor = xkb_state_new(uploaded);
    xkb_state_update_mask(compositor, spare, 0, 0, 0, 0, 0);
    EXPECT_EQ(xkb_state_serialize_mods(compositor, XKB_STATE_MODS_DEPRESSED), spare);
    EXPECT_EQ(xkb_state_serialize_mods(compositor, XKB_STATE_MODS_EFFECTIVE) & kReal, c.realPart);
    xkb_state_unref(compositor);
    xkb_keymap_unref(uploaded);
    xkb_context_unref(context);

    // Pressing and letting go every key in turn never sets it, held, latched or locked.
    for (std::uint32_t keycode = 8; keycode < 256; ++keycode) {
      for (const bool down : {true, false}) {
        const ModifierState mods = c.keys->Update(keycode, down);
        EXPECT_EQ((mods.depressed | mods.latched | mods.locked) & spare, 0u) << "keycode " << keycode;
      }
    }
  }
}

TEST(WaylandXkbKeys, KeymapTextRoundTrips) {
  const std::unique_ptr<XkbKeys> keys = DefaultKeys();
  ASSERT_TRUE(keys);
  const std::unique_ptr<XkbKeys> again = XkbKeys::FromText(keys->Text());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->KeycodeFor(XKB_KEY_F2), 68u);
  EXPECT_EQ(XkbKeys::FromText("not a keymap"), nullptr);
  EXPECT_EQ(XkbKeys::FromText(""), nullptr);
}

}  // namespace
}  // namespace platform::wlroots
