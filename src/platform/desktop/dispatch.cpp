// The public platform functions, each forwarding to the backend chosen at start-up.
#include "platform/capture.h"
#include "platform/desktop.h"
#include "platform/desktop/backend_table.h"
#include "platform/desktop/chosen_backend.h"
#include "platform/events.h"
#include "platform/hooks.h"
#include "platform/hotkeys.h"
#include "platform/input.h"
#include "platform/key_repeat.h"

using platform::desktop::Chosen;

// The table is looked up on every call and not cached, so calls made before DesktopAvailable
// succeeds go to X11 and later ones to the selected backend.
UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize) {
  return Chosen().SendInput(cInputs, pInputs, cbSize);
}
int GetSystemMetrics(int nIndex) { return Chosen().GetSystemMetrics(nIndex); }
BOOL GetCursorPos(POINT* lpPoint) { return Chosen().GetCursorPos(lpPoint); }
SHORT GetAsyncKeyState(int vKey) { return Chosen().GetAsyncKeyState(vKey); }

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  return Chosen().SetWindowsHookExA(idHook, lpfn, hmod, dwThreadId);
}
BOOL UnhookWindowsHookEx(HHOOK hhk) { return Chosen().UnhookWindowsHookEx(hhk); }
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  return Chosen().CallNextHookEx(hhk, nCode, wParam, lParam);
}

// Registering and unregistering each look up the table, so both reach the same backend only if the
// choice does not change in between. The same holds for the other pairs here, such as installing
// and removing a hook.
BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  return Chosen().RegisterHotKey(hWnd, id, fsModifiers, vk);
}
BOOL UnregisterHotKey(HWND hWnd, int id) { return Chosen().UnregisterHotKey(hWnd, id); }

namespace platform {

bool EveryKeyStateReadable() { return Chosen().EveryKeyStateReadable(); }
ToolkitPlatform ToolkitPlatformNeeded() { return Chosen().Toolkit(); }
bool InputReachesNativeWindows() { return Chosen().ReachesNativeWindows(); }
std::string DesktopName() { return Chosen().DesktopName(); }
bool AnyKeyDown() { return Chosen().AnyKeyDown(); }
bool GlobalHotKeysAvailable() { return Chosen().GlobalHotKeysAvailable(); }
bool CapturePointer(ReleaseHandler onRelease) { return Chosen().CapturePointer(std::move(onRelease)); }
void ReleasePointer() { Chosen().ReleasePointer(); }
void AttachEventSink(EventSink* sink) { Chosen().AttachEventSink(sink); }
bool InputRecordingAvailable(std::string* why) { return Chosen().InputRecordingAvailable(why); }
void StopHookEvents() { Chosen().StopHookEvents(); }
void DropWindowHotKeys(HWND hWnd) { Chosen().DropWindowHotKeys(hWnd); }
void NameHotKey(HWND hWnd, int id, const char* name) {
  if (Chosen().NameHotKey != nullptr) Chosen().NameHotKey(hWnd, id, name);
}
BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept) {
  return Chosen().AcceptExtraModifiers(hWnd, id, accept);
}
bool SuppressSyntheticKeyRepeat() { return Chosen().SuppressSyntheticKeyRepeat(); }
void RestoreSyntheticKeyRepeat() { Chosen().RestoreSyntheticKeyRepeat(); }

}  // namespace platform
