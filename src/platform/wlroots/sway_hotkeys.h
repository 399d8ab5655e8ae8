// Hotkeys through sway's bindings (platform/hotkeys.h's behaviour for the wlroots backend), and the
// key state they let GetAsyncKeyState answer. The public names forward here.
// Window thread, but for the guardian's UnbindHotKeysAfterExit.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/types.h"

namespace platform::wlroots {

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
BOOL UnregisterHotKey(HWND hWnd, int id);
void DropWindowHotKeys(HWND hWnd);
BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept);

// The event path for hotkey presses; the event socket opens with the first registration.
void AttachHotKeySink(EventSink* sink);

// True between the press of a registered hotkey's key and its release (or the release of one of
// its modifiers): all the key state there is to read on sway.
bool HotKeyKeyHeld(UINT vk);
bool AnyHotKeyKeyHeld();

// Called on the window thread each time a hotkey's key goes up.
void SetHotKeyReleaseHandler(std::function<void()> handler);
// Gives every binding back and closes the connections: the program ends.
void ReleaseAllHotKeys();

// The unbindsym arguments of every binding held now (e.g. "--no-repeat Ctrl+F2"), for a guardian.
std::vector<std::string> HeldHotKeyBindings();
// A guardian's undo over a fresh connection to $SWAYSOCK: unbinds each, but leaves a combination
// that the configuration binds by now (a reload has dropped ours, and it is the user's). False with
// *why when sway cannot be reached; bindings already gone count as done.
bool UnbindHotKeysAfterExit(const std::vector<std::string>& bindings, std::string* why);

}  // namespace platform::wlroots
