#include "platform/x11/vk_keysym.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace platform::x11 {
namespace {

struct Pair {
  WORD vk;
  KeySymValue keysym;
};

// Keys outside the letter, digit, function-key and numpad-digit runs, which are computed.
// Each code appears once; the side-neutral modifiers come after their left keys so that the
// reverse lookup finds the sided code first.
constexpr std::array kKeys{
    Pair{0x08, XK_BackSpace},
    Pair{0x09, XK_Tab},
    Pair{0x0C, XK_Clear},
    Pair{0x0D, XK_Return},
    Pair{0x13, XK_Pause},
    Pair{0x14, XK_Caps_Lock},
    Pair{0x15, XK_Hangul},
    Pair{0x19, XK_Hangul_Hanja},
    Pair{0x1B, XK_Escape},
    Pair{0x20, XK_space},
    Pair{0x21, XK_Prior},
    Pair{0x22, XK_Next},
    Pair{0x23, XK_End},
    Pair{0x24, XK_Home},
    Pair{0x25, XK_Left},
    Pair{0x26, XK_Up},
    Pair{0x27, XK_Right},
    Pair{0x28, XK_Down},
    Pair{0x2C, XK_Print},
    Pair{0x2D, XK_Insert},
    Pair{0x2E, XK_Delete},
    Pair{0x2F, XK_Help},
    Pair{0x5B, XK_Super_L},
    Pair{0x5C, XK_Super_R},
    Pair{0x5D, XK_Menu},
    Pair{0x6A, XK_KP_Multiply},
    Pair{0x6B, XK_KP_Add},
    Pair{0x6C, XK_KP_Separator},
    Pair{0x6D, XK_KP_Subtract},
    Pair{0x6E, XK_KP_Decimal},
    Pair{0x6F, XK_KP_Divide},
    Pair{0x90, XK_Num_Lock},
    Pair{0x91, XK_Scroll_Lock},
    Pair{0xA0, XK_Shift_L},
    Pair{0xA1, XK_Shift_R},
    Pair{0xA2, XK_Control_L},
    Pair{0xA3, XK_Control_R},
    Pair{0xA4, XK_Alt_L},
    Pair{0xA5, XK_Alt_R},
    Pair{0x10, XK_Shift_L},
    Pair{0x11, XK_Control_L},
    Pair{0x12, XK_Alt_L},
    Pair{0xAD, XF86XK_AudioMute},
    Pair{0xAE, XF86XK_AudioLowerVolume},
    Pair{0xAF, XF86XK_AudioRaiseVolume},
    Pair{0xB0, XF86XK_AudioNext},
    Pair{0xB1, XF86XK_AudioPrev},
    Pair{0xB2, XF86XK_AudioStop},
    Pair{0xB3, XF86XK_AudioPlay},
    // US-layout punctuation (the OEM keys).
    Pair{0xBA, XK_semicolon},
    Pair{0xBB, XK_equal},
    Pair{0xBC, XK_comma},
    Pair{0xBD, XK_minus},
    Pair{0xBE, XK_period},
    Pair{0xBF, XK_slash},
    Pair{0xC0, XK_grave},
    Pair{0xDB, XK_bracketleft},
    Pair{0xDC, XK_backslash},
    Pair{0xDD, XK_bracketright},
    Pair{0xDE, XK_apostrophe},
};

// Keysyms of other levels of the same keys, read back as the key's code (recording only).
constexpr std::array kOtherLevels{
    // Shifted US punctuation.
    Pair{0xBA, XK_colon},
    Pair{0xBB, XK_plus},
    Pair{0xBC, XK_less},
    Pair{0xBD, XK_underscore},
    Pair{0xBE, XK_greater},
    Pair{0xBF, XK_question},
    Pair{0xC0, XK_asciitilde},
    Pair{0xDB, XK_braceleft},
    Pair{0xDC, XK_bar},
    Pair{0xDD, XK_braceright},
    Pair{0xDE, XK_quotedbl},
    // Shifted digits.
    Pair{0x31, XK_exclam},
    Pair{0x32, XK_at},
    Pair{0x33, XK_numbersign},
    Pair{0x34, XK_dollar},
    Pair{0x35, XK_percent},
    Pair{0x36, XK_asciicircum},
    Pair{0x37, XK_ampersand},
    Pair{0x38, XK_asterisk},
    Pair{0x39, XK_parenleft},
    Pair{0x30, XK_parenright},
    // Numpad without NumLock: Windows reports the navigation keys these stand for.
    Pair{0x2D, XK_KP_Insert},
    Pair{0x23, XK_KP_End},
    Pair{0x28, XK_KP_Down},
    Pair{0x22, XK_KP_Next},
    Pair{0x25, XK_KP_Left},
    Pair{0x0C, XK_KP_Begin},
    Pair{0x27, XK_KP_Right},
    Pair{0x24, XK_KP_Home},
    Pair{0x26, XK_KP_Up},
    Pair{0x21, XK_KP_Prior},
    Pair{0x2E, XK_KP_Delete},
    Pair{0x0D, XK_KP_Enter},
    // Shift+Tab and the right Alt of layouts that make it AltGr.
    Pair{0x09, XK_ISO_Left_Tab},
    Pair{0xA5, XK_ISO_Level3_Shift},
    Pair{0xA5, XK_Mode_switch},
    Pair{0xA4, XK_Meta_L},
    Pair{0xA5, XK_Meta_R},
};

template <std::size_t N>
WORD FindVk(const std::array<Pair, N>& table, KeySymValue keysym) {
  for (const Pair& p : table) {
    if (p.keysym == keysym) return p.vk;
  }
  return 0;
}

}  // namespace

KeySymValue VkToKeysym(WORD vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const Pair& p : kKeys) {
    if (p.vk == vk) return p.keysym;
  }
  return 0;
}

WORD KeysymToVk(KeySymValue keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<WORD>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<WORD>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<WORD>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<WORD>(0x60 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<WORD>(0x70 + (keysym - XK_F1));
  if (const WORD vk = FindVk(kKeys, keysym)) return vk;
  return FindVk(kOtherLevels, keysym);
}

}  // namespace platform::x11
