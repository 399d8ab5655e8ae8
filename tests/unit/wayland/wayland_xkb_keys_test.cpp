// Keycodes and modifiers of the virtual keyboard, on the keymap of xkbcommon's default names
// (evdev rules, pc105, us).
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/common/vk_keysym.h"
#include "platform/wayland/xkb_keys.h"

namespace platform::wayland {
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

TEST(WaylandXkbKeys, TheSpareModifierIsNoKeysModifier) {
  const std::unique_ptr<XkbKeys> keys = DefaultKeys();
  ASSERT_TRUE(keys);
  const std::uint32_t spare = keys->SpareModifierMask();
  EXPECT_EQ(spare, 1u << 5) << "Mod3";
  // Pressing every key of the keymap in turn never sets it.
  for (std::uint32_t keycode = 8; keycode < 256; ++keycode) {
    EXPECT_EQ(keys->Update(keycode, true).depressed & spare, 0u) << "keycode " << keycode;
    keys->Update(keycode, false);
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
}  // namespace platform::wayland
