/*
 * Lists the hotkey choices and turns a position in that list back into a virtual-key code; both
 * functions depend on the same order, function keys before letters.
 */
#include "ui/hotkey_keys.h"

#include "framework/format.h"

std::vector<std::string> HotkeyKeyNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 12; ++i) names.push_back(FormatString("F%d", i));
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(FormatString("%c", c));
  return names;
}

// Letter codes equal their characters: index 12 gives 12 + 53 = 65, 'A', and index 37 gives 90,
// 'Z'.
UINT HotkeyVirtualKey(int index) { return index < 12 ? static_cast<UINT>(index + 0x70) : static_cast<UINT>(index + 53); }
