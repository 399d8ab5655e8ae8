// GNOME's words for the key it holds for a shortcut, read back as a combination the window can
// compare with its own, and as GNOME shows it to the user.
#include <gtest/gtest.h>

#include "platform/hotkeys.h"
#include "platform/portal/portal_hotkeys.h"

namespace platform::portal {
namespace {

TEST(GnomeTrigger, ReadsTheKeyAfterWhateverWordComesFirst) {
  struct Case {
    const char* trigger;
    UINT modifiers;
    UINT vk;  // 0: no key the program registers
    const char* label;
  };
  const Case cases[] = {
      {"Press <Control>F2", MOD_CONTROL, 0x71, "Ctrl+F2"},
      // A translated shell puts its own word first.
      {"누르기 <Control>F12", MOD_CONTROL, 0x7B, "Ctrl+F12"},
      {"Press <Ctrl><Shift>a", MOD_CONTROL | MOD_SHIFT, 'A', "Ctrl+Shift+A"},
      {"Press <Primary><Alt><Super>7", MOD_CONTROL | MOD_ALT | MOD_WIN, '7', "Ctrl+Alt+Super+7"},
      {"Press F5", 0, 0x74, "F5"},
      {"<Control>F2 drücken", MOD_CONTROL, 0x71, "Ctrl+F2"},
      {"<Control>F24", MOD_CONTROL, 0x87, "Ctrl+F24"},
      // Keys the window cannot choose are still named for the user.
      {"Press <Control>Home", MOD_CONTROL, 0, "Ctrl+Home"},
      {"Press <Control>F25", MOD_CONTROL, 0, "Ctrl+F25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    const auto key = PortalHotKeys::ParseGnomeTrigger(c.trigger);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->modifiers, c.modifiers);
    EXPECT_EQ(key->vk, c.vk);
    EXPECT_EQ(key->label, c.label);
  }
}

TEST(GnomeTrigger, NoKeyIsNoTrigger) {
  for (const char* trigger : {"", "Press ", "Press <Control>", "Press <Control"}) {
    SCOPED_TRACE(trigger);
    EXPECT_FALSE(PortalHotKeys::ParseGnomeTrigger(trigger).has_value());
  }
}

}  // namespace
}  // namespace platform::portal
