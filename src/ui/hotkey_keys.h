// The keys a start or stop hotkey can use: names as the key combo boxes list them, and their
// virtual-key codes.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// "F1".."F12", then "A".."Z": 38 names; a name's index is its combo index.
std::vector<std::string> HotkeyKeyNames();
// Index 0..11 -> VK_F1..VK_F12, 12..37 -> 'A'..'Z'.
UINT HotkeyVirtualKey(int index);

// The main window's hotkey ids: Ctrl+start key, Ctrl+stop key, plain F10.
constexpr int kHotKeyStart = 100;
constexpr int kHotKeyStop = 101;
constexpr int kHotKeyEndRecording = 1000;
// What a start from outside (framework/remote_control.h) passes as its hotkey's key: no key of
// ours began it, and the desktop's binding that did may still be held.
constexpr UINT kStartFromOutside = 0x100;
