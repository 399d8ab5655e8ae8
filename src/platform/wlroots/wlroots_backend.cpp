// The Wayland backend as one table: the core (virtual devices, overlays), sway's IPC (hotkeys,
// repeat) and the guardian, joined where a public function needs more than one of them.
#include "platform/wlroots/wlroots_backend.h"

#include "platform/common/hook_chain.h"
#include "platform/desktop.h"
#include "platform/last_error.h"
#include "platform/wlroots/sway_hotkeys.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_key_repeat.h"
#include "platform/wlroots/wlroots_core.h"
#include "platform/wlroots/wlroots_guardian.h"
#include "platform/wlroots/wl_connection.h"

namespace platform::wlroots {
namespace {

// Whether sway's IPC answered at the choice: the hotkeys and the repeat switch need it. Without it
// the backend still injects and picks, and the user binds a key to the program's command line.
bool g_swayIpc = false;

// A Wayland session whose compositor offers injection and picking; sway's IPC is asked once, here.
bool Probe(std::string* why) {
  if (!WaylandSession()) {
    if (why != nullptr) *why = "not a Wayland session (neither WAYLAND_DISPLAY nor XDG_SESSION_TYPE=wayland is set)";
    return false;
  }
  if (!CompositorOffersInjection(why)) return false;
  g_swayIpc = SwayIpcAnswers(nullptr);
  return true;
}

bool Open(std::string*) {
  StartGuardian(g_swayIpc, DisplayName());
  return true;
}

BOOL RegisterHotKeyHere(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (!g_swayIpc) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return RegisterHotKey(hWnd, id, fsModifiers, vk);
}

// No other way to turn the focused client's repeat off: the replay goes on with it.
bool SuppressKeyRepeatHere() { return g_swayIpc && SuppressSyntheticKeyRepeat(); }

void AttachEventSink(EventSink* sink) {
  AttachCaptureSink(sink);
  AttachHotKeySink(sink);
  // No binding sees the hotkey's own modifiers go up: once its key is up, a run's clicks must not
  // carry a Ctrl the user is still letting go of.
  SetHotKeyReleaseHandler(AssertOwnModifiers);
  // Made at the first event, the devices' set-up (keymap, round trips) would make it leave tens of
  // ms late, and sway would hand the focused window our keymap just before it.
  MakeInputDevices();
}

// Only what this program holds can be read: our own keyboard's keys, and a hotkey's key between
// its press and release bindings.
SHORT GetAsyncKeyState(int vKey) {
  if (OurKeyboardHolds(vKey) != 0) return static_cast<SHORT>(0x8000);
  return static_cast<SHORT>(vKey > 0 && HotKeyKeyHeld(static_cast<UINT>(vKey)) ? 0x8000 : 0);
}

bool AnyKeyDown() { return OurKeyboardHoldsAnyKey() || AnyHotKeyKeyHeld(); }

BOOL UnhookWindowsHookEx(HHOOK) {
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  return HookChain::Get().CallNext(hhk, nCode, wParam, lParam);
}

// The clean end: what the compositor was given goes back before the guardian is let go.
void EndCleanly() {
  ReleaseHeldInput();
  ReleaseAllHotKeys();
  DismissGuardian();
}

}  // namespace

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .name = "wlroots",
      .Probe = Probe,
      .Open = Open,
      .AttachEventSink = AttachEventSink,
      .Close = EndCleanly,
      .Toolkit = [] { return ToolkitPlatform{"wayland", true}; },
      .ReachesNativeWindows = [] { return true; },
      .DesktopName = [] { return g_swayIpc ? "sway" : ""; },
      // Only what this program holds can be read.
      .EveryKeyStateReadable = [] { return false; },
      .GlobalHotKeysAvailable = [] { return g_swayIpc; },
      .InputRecordingAvailable = InputRecordingAvailable,
      .SendInput = SendInput,
      .GetSystemMetrics = GetSystemMetrics,
      .GetCursorPos = GetCursorPos,
      .GetAsyncKeyState = GetAsyncKeyState,
      .AnyKeyDown = AnyKeyDown,
      .CapturePointer = CapturePointer,
      .ReleasePointer = ReleasePointer,
      .SetWindowsHookExA = SetWindowsHookExA,
      .UnhookWindowsHookEx = UnhookWindowsHookEx,
      .CallNextHookEx = CallNextHookEx,
      .StopHookEvents = [] {},
      .RegisterHotKey = RegisterHotKeyHere,
      .UnregisterHotKey = UnregisterHotKey,
      .DropWindowHotKeys = DropWindowHotKeys,
      .AcceptExtraModifiers = AcceptExtraModifiers,
      .SuppressSyntheticKeyRepeat = SuppressKeyRepeatHere,
      .RestoreSyntheticKeyRepeat = RestoreSyntheticKeyRepeat,
  };
  return table;
}

}  // namespace platform::wlroots
