// The Wayland backend as one table: its state (wlroots_desktop.h) is made by Open and destroyed by
// Close, and every function reaches it here. Before Open and after Close the functions fail as
// their Win32 models do, or do nothing.
#include "platform/wlroots/wlroots_backend.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/common/hook_chain.h"
#include "platform/desktop.h"
#include "platform/last_error.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wlroots_core.h"
#include "platform/wlroots/wlroots_desktop.h"

namespace platform::wlroots {
namespace {

// Process-wide by nature: it outlives the state, so that a call from another thread that races
// Close finds either the whole state or none. Each call holds it shared; Open and Close alone.
std::shared_mutex g_gate;
// The backend's state, from Open to Close.
std::unique_ptr<WlrootsDesktop> g_desktop;

// The state for the length of one call, or null.
class Opened {
 public:
  Opened() : lock_(g_gate) {}
  WlrootsDesktop* operator->() const { return g_desktop.get(); }
  explicit operator bool() const { return g_desktop != nullptr; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

// What a call that needs the state leaves when there is none.
void NotOpen() { SetLastError(ERROR_DEVICE_NOT_CONNECTED); }

// A Wayland session whose compositor offers injection and picking.
bool Probe(std::string* why) {
  if (!WaylandSession()) {
    if (why != nullptr) *why = "not a Wayland session (neither WAYLAND_DISPLAY nor XDG_SESSION_TYPE=wayland is set)";
    return false;
  }
  return CompositorOffersInjection(why);
}

// sway's IPC is asked once, here: the hotkeys and the repeat switch need it.
bool Open(std::string*) {
  const std::unique_lock lock(g_gate);
  if (g_desktop) return true;
  auto desktop = std::make_unique<WlrootsDesktop>(SwayIpcAnswers(nullptr));
  desktop->StartGuardian();
  g_desktop = std::move(desktop);
  return true;
}

// The clean end: what the compositor was given goes back before the guardian is let go.
void Close() {
  const std::unique_lock lock(g_gate);
  if (!g_desktop) return;
  g_desktop->EndCleanly();
  g_desktop.reset();
}

void AttachEventSink(EventSink* sink) {
  if (Opened desktop{}) desktop->AttachEventSink(sink);
}

UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize) {
  Opened desktop;
  if (!desktop) {
    NotOpen();
    return 0;
  }
  return desktop->Core().SendInput(cInputs, pInputs, cbSize);
}

int GetSystemMetrics(int nIndex) {
  Opened desktop;
  return desktop ? desktop->Core().GetSystemMetrics(nIndex) : 0;
}

BOOL GetCursorPos(POINT* lpPoint) {
  Opened desktop;
  if (!desktop) {
    NotOpen();
    return FALSE;
  }
  return desktop->Core().GetCursorPos(lpPoint);
}

// Only what this program holds can be read: our own keyboard's keys, and a hotkey's key between
// its press and release bindings.
SHORT GetAsyncKeyState(int vKey) {
  Opened desktop;
  if (!desktop) return 0;
  if (desktop->Core().OurKeyboardHolds(vKey) != 0) return static_cast<SHORT>(0x8000);
  return static_cast<SHORT>(vKey > 0 && desktop->HotKeys().KeyHeld(static_cast<UINT>(vKey)) ? 0x8000 : 0);
}

bool AnyKeyDown() {
  Opened desktop;
  return desktop && (desktop->Core().OurKeyboardHoldsAnyKey() || desktop->HotKeys().AnyKeyHeld());
}

bool CapturePointer(ReleaseHandler onRelease) {
  Opened desktop;
  return desktop && desktop->Core().CapturePointer(std::move(onRelease));
}

void ReleasePointer() {
  if (Opened desktop{}) desktop->Core().ReleasePointer();
}

BOOL UnhookWindowsHookEx(HHOOK) {
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  return HookChain::Get().CallNext(hhk, nCode, wParam, lParam);
}

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  Opened desktop;
  if (!desktop) {
    NotOpen();
    return FALSE;
  }
  if (!desktop->SwayIpc()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return desktop->HotKeys().Register(hWnd, id, fsModifiers, vk);
}

BOOL UnregisterHotKey(HWND hWnd, int id) {
  Opened desktop;
  if (!desktop) {
    NotOpen();
    return FALSE;
  }
  return desktop->HotKeys().Unregister(hWnd, id);
}

void DropWindowHotKeys(HWND hWnd) {
  if (Opened desktop{}) desktop->HotKeys().DropWindow(hWnd);
}

BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept) {
  Opened desktop;
  if (!desktop) {
    NotOpen();
    return FALSE;
  }
  return desktop->HotKeys().AcceptExtraModifiers(hWnd, id, accept);
}

// No other way to turn the focused client's repeat off: the replay goes on with it.
bool SuppressSyntheticKeyRepeat() {
  Opened desktop;
  return desktop && desktop->SwayIpc() && desktop->KeyRepeat().Suppress();
}

void RestoreSyntheticKeyRepeat() {
  if (Opened desktop{}) desktop->KeyRepeat().Restore();
}

bool SwayIpc() {
  Opened desktop;
  return desktop && desktop->SwayIpc();
}

}  // namespace

WlrootsDesktop* OpenedDesktop() { return g_desktop.get(); }

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .name = "wlroots",
      .Probe = Probe,
      .Open = Open,
      .AttachEventSink = AttachEventSink,
      .Close = Close,
      .Toolkit = [] { return ToolkitPlatform{"wayland", true}; },
      .ReachesNativeWindows = [] { return true; },
      .DesktopName = [] { return SwayIpc() ? "sway" : ""; },
      // Only what this program holds can be read.
      .EveryKeyStateReadable = [] { return false; },
      .GlobalHotKeysAvailable = SwayIpc,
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
      .RegisterHotKey = RegisterHotKey,
      .UnregisterHotKey = UnregisterHotKey,
      .DropWindowHotKeys = DropWindowHotKeys,
      .AcceptExtraModifiers = AcceptExtraModifiers,
      .SuppressSyntheticKeyRepeat = SuppressSyntheticKeyRepeat,
      .RestoreSyntheticKeyRepeat = RestoreSyntheticKeyRepeat,
  };
  return table;
}

}  // namespace platform::wlroots
