// The evdev codes libei takes for the program's keysyms, on the keymap of xkbcommon's default names
// (evdev rules, pc105, us).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/common/vk_keysym.h"
#include "platform/portal/keymap_keycodes.h"

namespace platform::portal {
namespace {

TEST(PortalKeymap, KeysymsFindTheirEvdevCodes) {
  const std::unique_ptr<KeymapKeycodes> keys = KeymapKeycodes::FromDefaultNames();
  ASSERT_TRUE(keys);
  struct Case {
    const char* what;
    std::uint32_t keysym;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"A", static_cast<std::uint32_t>(VkToKeysym('A')), KEY_A},
      {"Shift (left)", static_cast<std::uint32_t>(VkToKeysym(0x10)), KEY_LEFTSHIFT},
      {"Return", XKB_KEY_Return, KEY_ENTER},
      {"F2", static_cast<std::uint32_t>(VkToKeysym(0x71)), KEY_F2},
      // A shifted keysym is its key: the program holds Shift itself.
      {"capital A", XKB_KEY_A, KEY_A},
      // "<" is Shift+comma and, on pc105, unshifted on the extra key.
      {"less", XKB_KEY_less, KEY_102ND},
      {"no key makes it", XKB_KEY_Cyrillic_a, 0},
      {"NoSymbol", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keys->EvdevCodeFor(c.keysym), c.code);
  }
}

TEST(PortalKeymap, TextThatIsNoKeymapMakesNone) {
  EXPECT_FALSE(KeymapKeycodes::FromText("xkb_keymap { nonsense"));
  EXPECT_FALSE(KeymapKeycodes::FromText(""));
}

}  // namespace
}  // namespace platform::portal
