// The Wayland backend as one table: the core (virtual devices, overlays), sway's IPC (hotkeys,
// repeat) and the guardian, joined where a public function needs more than one of them.
#include "platform/wayland/wayland_table.h"

#include "platform/common/hook_chain.h"
#include "platform/last_error.h"
#include "platform/wayland/sway_hotkeys.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_key_repeat.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_guardian.h"
#include "platform/wayland/wl_connection.h"

namespace platform::wayland {
namespace {

// Whether sway's IPC answered at the choice: the hotkeys and the repeat switch need it. Without it
// the backend still injects and picks, and the user binds a key to the program's command line.
bool g_swayIpc = false;

// The compositor must offer injection and picking; sway's IPC is asked once, here.
bool Available(std::string* why) {
  if (!CompositorOffersInjection(why)) return false;
  g_swayIpc = SwayIpcAnswers(nullptr);
  return true;
}

void StartGuardianHere() { StartGuardian(g_swayIpc, DisplayName()); }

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
      .kind = DesktopKind::kWlroots,
      .Available = Available,
      .StartGuardian = StartGuardianHere,
      .DismissGuardian = EndCleanly,
      .AttachEventSink = AttachEventSink,
      .SendInput = SendInput,
      .GetSystemMetrics = GetSystemMetrics,
      .GetCursorPos = GetCursorPos,
      .GetAsyncKeyState = GetAsyncKeyState,
      .AnyKeyDown = AnyKeyDown,
      .CapturePointer = CapturePointer,
      .ReleasePointer = ReleasePointer,
      .InputRecordingAvailable = InputRecordingAvailable,
      .SetWindowsHookExA = SetWindowsHookExA,
      .UnhookWindowsHookEx = UnhookWindowsHookEx,
      .CallNextHookEx = CallNextHookEx,
      .StopHookEvents = [] {},
      .RegisterHotKey = RegisterHotKeyHere,
      .UnregisterHotKey = UnregisterHotKey,
      .DropWindowHotKeys = DropWindowHotKeys,
      .AcceptExtraModifiers = AcceptExtraModifiers,
      .GlobalHotKeysAvailable = [] { return g_swayIpc; },
      .SuppressSyntheticKeyRepeat = SuppressKeyRepeatHere,
      .RestoreSyntheticKeyRepeat = RestoreSyntheticKeyRepeat,
  };
  return table;
}

}  // namespace platform::wayland
