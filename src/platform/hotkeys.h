// System-wide hotkeys: a key with modifiers, taken from every other program for as long as it is
// registered, and reported to the registering window on the window thread (platform/events.h).
// Window thread.
#pragma once
#include "platform/types.h"

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

// Takes the key vk with exactly fsModifiers (lit Caps Lock and Num Lock do not count) for hWnd
// under id. FALSE when another program holds the combination, when this program has registered it
// already, when hWnd has a hotkey with this id already, or when the keyboard has no such key.
BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
// Gives the key back; FALSE when hWnd has no hotkey with this id.
BOOL UnregisterHotKey(HWND hWnd, int id);

namespace platform {

// What the desktop's shortcut settings show for hotkey id of hWnd, where they list a program's
// hotkeys by name (GNOME); set before RegisterHotKey. Elsewhere nothing.
void NameHotKey(HWND hWnd, int id, const char* name);

// The window is gone: its hotkeys go with it.
void DropWindowHotKeys(HWND hWnd);

// While on, hotkey id of hWnd also fires with any of Shift, Alt and the Windows key held besides its
// own modifiers: a macro that holds them must not keep its stop key from working. Combinations that
// another program holds are left to it; the hotkey itself stays as registered. Off again when the
// hotkey is unregistered. FALSE when hWnd has no hotkey with this id.
BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept);

}  // namespace platform
