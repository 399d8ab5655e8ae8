/*
 * Translates between Windows virtual-key codes and keysyms in both directions. Runs of consecutive
 * values are computed by offset, and whatever falls outside them is searched for in the tables.
 * Injection reads only kKeys; recording tries kKeys and then kOtherLevels, whose keysyms therefore
 * never come out when a key is injected. The two directions are not exact inverses: 0x10 gives
 * Shift_L, but Shift_L reads back as 0xA0.
 */
#include "platform/common/vk_keysym.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>

namespace platform {
namespace {

// One row of either table, searched by vk when injecting and by keysym when recording.
struct Pair {
  WORD vk;
  KeySymValue keysym;
};

// Keys outside the letter, digit, function-key and numpad-digit runs, which are computed.
// Each code appears once; the side-neutral modifiers come after their left keys so that the
// reverse lookup finds the sided code first.
constexpr std::array kKeys{
    Pair{0x08, XKB_KEY_BackSpace},
    Pair{0x09, XKB_KEY_Tab},
    Pair{0x0C, XKB_KEY_Clear},
    Pair{0x0D, XKB_KEY_Return},
    Pair{0x13, XKB_KEY_Pause},
    Pair{0x14, XKB_KEY_Caps_Lock},
    Pair{0x15, XKB_KEY_Hangul},
    Pair{0x19, XKB_KEY_Hangul_Hanja},
    Pair{0x1B, XKB_KEY_Escape},
    Pair{0x20, XKB_KEY_space},
    Pair{0x21, XKB_KEY_Prior},
    Pair{0x22, XKB_KEY_Next},
    Pair{0x23, XKB_KEY_End},
    Pair{0x24, XKB_KEY_Home},
    Pair{0x25, XKB_KEY_Left},
    Pair{0x26, XKB_KEY_Up},
    Pair{0x27, XKB_KEY_Right},
    Pair{0x28, XKB_KEY_Down},
    Pair{0x2C, XKB_KEY_Print},
    Pair{0x2D, XKB_KEY_Insert},
    Pair{0x2E, XKB_KEY_Delete},
    Pair{0x2F, XKB_KEY_Help},
    Pair{0x5B, XKB_KEY_Super_L},
    Pair{0x5C, XKB_KEY_Super_R},
    Pair{0x5D, XKB_KEY_Menu},
    Pair{0x6A, XKB_KEY_KP_Multiply},
    Pair{0x6B, XKB_KEY_KP_Add},
    Pair{0x6C, XKB_KEY_KP_Separator},
    Pair{0x6D, XKB_KEY_KP_Subtract},
    Pair{0x6E, XKB_KEY_KP_Decimal},
    Pair{0x6F, XKB_KEY_KP_Divide},
    Pair{0x90, XKB_KEY_Num_Lock},
    Pair{0x91, XKB_KEY_Scroll_Lock},
    Pair{0xA0, XKB_KEY_Shift_L},
    Pair{0xA1, XKB_KEY_Shift_R},
    Pair{0xA2, XKB_KEY_Control_L},
    Pair{0xA3, XKB_KEY_Control_R},
    Pair{0xA4, XKB_KEY_Alt_L},
    Pair{0xA5, XKB_KEY_Alt_R},
    Pair{0x10, XKB_KEY_Shift_L},
    Pair{0x11, XKB_KEY_Control_L},
    Pair{0x12, XKB_KEY_Alt_L},
    Pair{0xAD, XKB_KEY_XF86AudioMute},
    Pair{0xAE, XKB_KEY_XF86AudioLowerVolume},
    Pair{0xAF, XKB_KEY_XF86AudioRaiseVolume},
    Pair{0xB0, XKB_KEY_XF86AudioNext},
    Pair{0xB1, XKB_KEY_XF86AudioPrev},
    Pair{0xB2, XKB_KEY_XF86AudioStop},
    Pair{0xB3, XKB_KEY_XF86AudioPlay},
    // US-layout punctuation (the OEM keys).
    Pair{0xBA, XKB_KEY_semicolon},
    Pair{0xBB, XKB_KEY_equal},
    Pair{0xBC, XKB_KEY_comma},
    Pair{0xBD, XKB_KEY_minus},
    Pair{0xBE, XKB_KEY_period},
    Pair{0xBF, XKB_KEY_slash},
    Pair{0xC0, XKB_KEY_grave},
    Pair{0xDB, XKB_KEY_bracketleft},
    Pair{0xDC, XKB_KEY_backslash},
    Pair{0xDD, XKB_KEY_bracketright},
    Pair{0xDE, XKB_KEY_apostrophe},
};

// Keysyms of other levels of the same keys, read back as the key's code (recording only).
constexpr std::array kOtherLevels{
    // Shifted US punctuation.
    Pair{0xBA, XKB_KEY_colon},
    Pair{0xBB, XKB_KEY_plus},
    Pair{0xBC, XKB_KEY_less},
    Pair{0xBD, XKB_KEY_underscore},
    Pair{0xBE, XKB_KEY_greater},
    Pair{0xBF, XKB_KEY_question},
    Pair{0xC0, XKB_KEY_asciitilde},
    Pair{0xDB, XKB_KEY_braceleft},
    Pair{0xDC, XKB_KEY_bar},
    Pair{0xDD, XKB_KEY_braceright},
    Pair{0xDE, XKB_KEY_quotedbl},
    // Shifted digits.
    Pair{0x31, XKB_KEY_exclam},
    Pair{0x32, XKB_KEY_at},
    Pair{0x33, XKB_KEY_numbersign},
    Pair{0x34, XKB_KEY_dollar},
    Pair{0x35, XKB_KEY_percent},
    Pair{0x36, XKB_KEY_asciicircum},
    Pair{0x37, XKB_KEY_ampersand},
    Pair{0x38, XKB_KEY_asterisk},
    Pair{0x39, XKB_KEY_parenleft},
    Pair{0x30, XKB_KEY_parenright},
    // Numpad without NumLock: Windows reports the navigation keys these stand for.
    Pair{0x2D, XKB_KEY_KP_Insert},
    Pair{0x23, XKB_KEY_KP_End},
    Pair{0x28, XKB_KEY_KP_Down},
    Pair{0x22, XKB_KEY_KP_Next},
    Pair{0x25, XKB_KEY_KP_Left},
    Pair{0x0C, XKB_KEY_KP_Begin},
    Pair{0x27, XKB_KEY_KP_Right},
    Pair{0x24, XKB_KEY_KP_Home},
    Pair{0x26, XKB_KEY_KP_Up},
    Pair{0x21, XKB_KEY_KP_Prior},
    Pair{0x2E, XKB_KEY_KP_Delete},
    Pair{0x0D, XKB_KEY_KP_Enter},
    // Shift+Tab and the right Alt of layouts that make it AltGr.
    Pair{0x09, XKB_KEY_ISO_Left_Tab},
    Pair{0xA5, XKB_KEY_ISO_Level3_Shift},
    Pair{0xA5, XKB_KEY_Mode_switch},
    Pair{0xA4, XKB_KEY_Meta_L},
    Pair{0xA5, XKB_KEY_Meta_R},
};

// Returns the first match, so row order decides between codes that share a keysym: Control_L
// stands at 0xA2 and further down at 0x11, and 0xA2 wins. No row has code 0, so 0 can only mean no
// match.
template <std::size_t N>
WORD FindVk(const std::array<Pair, N>& table, KeySymValue keysym) {
  for (const Pair& p : table) {
    if (p.keysym == keysym) return p.vk;
  }
  return 0;
}

}  // namespace

// The computed ranges overlap neither one another nor the codes in kKeys, so the order of these
// tests does not affect the result.
KeySymValue VkToKeysym(WORD vk) {
  // Letters give the lowercase keysym because no modifier is implied: 0x43 is 2 past 'A' and gives
  // XKB_KEY_c.
  if (vk >= 'A' && vk <= 'Z') return XKB_KEY_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XKB_KEY_0 + (vk - '0');
  if (vk >= 0x60 && vk <= 0x69) return XKB_KEY_KP_0 + (vk - 0x60);
  // The range holds 24 codes, F1 to F24: 0x7B is 11 past the start and gives F12.
  if (vk >= 0x70 && vk <= 0x87) return XKB_KEY_F1 + (vk - 0x70);
  for (const Pair& p : kKeys) {
    if (p.vk == vk) return p.keysym;
  }
  return 0;
}

// The argument is a keysym, not a code, and the same number can mean different keys: keysym 0x61
// is the letter a and gives 0x41, whereas virtual key 0x61 is numpad 1.
WORD KeysymToVk(KeySymValue keysym) {
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return static_cast<WORD>('A' + (keysym - XKB_KEY_a));
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return static_cast<WORD>('A' + (keysym - XKB_KEY_A));
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return static_cast<WORD>('0' + (keysym - XKB_KEY_0));
  // Covers only the digit level of the numpad: KP_1 gives 0x61, while KP_End falls through to
  // kOtherLevels and gives 0x23, the code of End.
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) return static_cast<WORD>(0x60 + (keysym - XKB_KEY_KP_0));
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return static_cast<WORD>(0x70 + (keysym - XKB_KEY_F1));
  // A zero here sends the search on to kOtherLevels: exclam is not in kKeys and gives 0x31 there,
  // the code of the digit 1.
  if (const WORD vk = FindVk(kKeys, keysym)) return vk;
  return FindVk(kOtherLevels, keysym);
}

}  // namespace platform
