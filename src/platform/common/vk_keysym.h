// Windows virtual-key codes <-> keysyms (X11's and xkbcommon's share their values), for injecting
// keys (VK -> keysym) and for recording them (keysym -> VK). Records and files keep Windows codes;
// only the backends speak keysyms.
// Pure tables; any thread.
#pragma once
#include "platform/types.h"

namespace platform {

// A keysym, spelled without Xlib's or xkbcommon's headers; 0 is NoSymbol.
using KeySymValue = unsigned long;

// The keysym a virtual key produces on a US layout without modifiers; 0 when the code has none.
// The side-neutral VK_SHIFT, VK_CONTROL and VK_MENU give the left keys.
KeySymValue VkToKeysym(WORD vk);

// The virtual key for a keysym, whatever level it came from (A and a, colon and semicolon, KP_End and
// KP_1 name the same key); 0 when no virtual key matches.
WORD KeysymToVk(KeySymValue keysym);

}  // namespace platform
