// Key combinations: how we spell ours for bindsym, and when a configuration's spelling is the same
// combination.
#include "platform/wlroots/sway_keys.h"

#include <gtest/gtest.h>

#include "platform/hotkeys.h"

namespace platform::wlroots {
namespace {

constexpr UINT kF2 = 0x71;
constexpr UINT kReturn = 0x0D;
constexpr UINT kA = 'A';
constexpr UINT kOem1 = 0xBA;  // ;:

TEST(SwayKeys, OurCombinationsAsBindsymText) {
  struct Case {
    UINT modifiers;
    UINT vk;
    const char* text;
  } const cases[] = {
      {MOD_CONTROL, kF2, "Ctrl+F2"},
      {0, kF2, "F2"},
      {MOD_WIN | MOD_ALT | MOD_CONTROL | MOD_SHIFT, kA, "Mod4+Mod1+Ctrl+Shift+a"},
      {MOD_ALT, kReturn, "Mod1+Return"},
      {MOD_SHIFT, kOem1, "Shift+semicolon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<KeyCombo> combo = ComboOf(c.modifiers, c.vk);
    ASSERT_TRUE(combo);
    EXPECT_EQ(ComboText(*combo), c.text);
    EXPECT_EQ(ParseCombo(c.text), combo);
  }
  EXPECT_EQ(ComboOf(MOD_CONTROL, 0), std::nullopt);
  EXPECT_EQ(ComboOf(MOD_CONTROL, 0x07), std::nullopt);  // a code with no key
  EXPECT_EQ(ComboOf(MOD_CONTROL, 0x10071), std::nullopt);
}

TEST(SwayKeys, SpellingsOfOneCombinationCompareEqual) {
  const KeyCombo ctrlF2 = *ComboOf(MOD_CONTROL, kF2);
  for (const char* text : {"Ctrl+F2", "Control+f2", "ctrl+F2", "CONTROL+F2", "F2+Ctrl"}) {
    EXPECT_EQ(ParseCombo(text), ctrlF2) << text;
  }
  const KeyCombo superA = *ComboOf(MOD_WIN, kA);
  for (const char* text : {"Mod4+a", "Super+A", "super+a", "Mod4+Mod4+a"}) EXPECT_EQ(ParseCombo(text), superA) << text;
  EXPECT_EQ(ParseCombo("Alt+Shift+a"), ComboOf(MOD_ALT | MOD_SHIFT, kA));
  EXPECT_EQ(ParseCombo("Mod1+Shift+a"), ComboOf(MOD_ALT | MOD_SHIFT, kA));
}

TEST(SwayKeys, OtherCombinationsDiffer) {
  const KeyCombo ctrlF2 = *ComboOf(MOD_CONTROL, kF2);
  for (const char* text : {"Ctrl+Shift+F2", "F2", "Ctrl+F3", "Mod2+Ctrl+F2", "Lock+Ctrl+F2", "Mod3+Ctrl+F2",
                           "Mod5+Ctrl+F2", "Mod1+F2"}) {
    const std::optional<KeyCombo> combo = ParseCombo(text);
    ASSERT_TRUE(combo) << text;
    EXPECT_NE(*combo, ctrlF2) << text;
  }
}

TEST(SwayKeys, NotOneKeyboardKey) {
  for (const char* text : {"", "Ctrl", "Ctrl+", "+F2", "Ctrl++F2", "Ctrl+button1", "Ctrl+BTN_LEFT", "Ctrl+a+b",
                           "Ctrl+nosuchkey", "Hyper+F2x"}) {
    EXPECT_EQ(ParseCombo(text), std::nullopt) << text;
  }
}

TEST(SwayKeys, BindsymArguments) {
  const std::optional<BindsymArgs> a =
      ParseBindsymArgs({"--release", "--locked", "--input-device=1:1:kbd", "Ctrl+F2", "exec", "foot", "-e", "top"});
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->release);
  EXPECT_EQ(a->flags, (std::vector<std::string>{"--release", "--locked", "--input-device=1:1:kbd"}));
  EXPECT_EQ(a->combo, "Ctrl+F2");
  EXPECT_EQ(a->command, "exec foot -e top");
  const std::optional<BindsymArgs> b = ParseBindsymArgs({"--no-repeat", "Ctrl+F2", "nop"});
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->release);
  EXPECT_EQ(ParseBindsymArgs({"--to-code", "Ctrl+F2"}), std::nullopt);  // no command
  EXPECT_EQ(ParseBindsymArgs({}), std::nullopt);
}

}  // namespace
}  // namespace platform::wlroots
