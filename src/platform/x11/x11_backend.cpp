#include "platform/x11/x11_backend.h"

#include <string>

#include "platform/common/hook_chain.h"
#include "platform/desktop.h"
#include "platform/last_error.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_input.h"

namespace platform::x11 {
namespace {

// The backend's state from Open to Close, null before and after; both run while no other thread
// calls in. A plain pointer: a process that ends without Close leaves the undo to the guardian
// instead of running the clean end from a static destructor.
X11Desktop* g_desktop = nullptr;

// What a call finds when no desktop is open.
void NotOpen() { SetLastError(ERROR_DEVICE_NOT_CONNECTED); }

bool Open(std::string*) {
  if (g_desktop == nullptr) g_desktop = new X11Desktop();
  return true;
}

void Close() {
  X11Desktop* desktop = g_desktop;
  g_desktop = nullptr;
  delete desktop;
}

// In a Wayland session the X server is XWayland: the window must be an X11 one whatever the
// session asks for, and the server sees no key held while a native window has the focus.
bool OwnX11Session() { return !WaylandSession(); }

UINT SendInputHere(UINT cInputs, const INPUT* pInputs, int cbSize) {
  if (g_desktop == nullptr) {
    NotOpen();
    return 0;
  }
  return SendInput(g_desktop->guardian(), cInputs, pInputs, cbSize);
}

BOOL GetCursorPosHere(POINT* lpPoint) {
  if (g_desktop == nullptr) {
    NotOpen();
    return FALSE;
  }
  return x11::GetCursorPos(lpPoint);
}

HHOOK SetWindowsHookExHere(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  if (g_desktop == nullptr) {
    const DWORD invalid = HookChain::Validate(idHook, lpfn, hmod, dwThreadId);
    SetLastError(invalid != ERROR_SUCCESS ? invalid : ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return g_desktop->hooks().Set(idHook, lpfn, hmod, dwThreadId);
}

BOOL UnhookWindowsHookExHere(HHOOK hhk) {
  if (g_desktop != nullptr) return g_desktop->hooks().Unhook(hhk);
  // The chain is the program's, not the desktop's: its hook goes, with no recording left to end.
  if (HookChain::Get().Remove(hhk)) return TRUE;
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}

BOOL RegisterHotKeyHere(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (g_desktop == nullptr) {
    NotOpen();
    return FALSE;
  }
  return g_desktop->hotKeys().Register(hWnd, id, fsModifiers, vk);
}

BOOL UnregisterHotKeyHere(HWND hWnd, int id) {
  if (g_desktop == nullptr) {
    NotOpen();
    return FALSE;
  }
  return g_desktop->hotKeys().Unregister(hWnd, id);
}

BOOL AcceptExtraModifiersHere(HWND hWnd, int id, bool accept) {
  if (g_desktop == nullptr) {
    NotOpen();
    return FALSE;
  }
  return g_desktop->hotKeys().AcceptExtraModifiers(hWnd, id, accept);
}

}  // namespace

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .name = "x11",
      .Probe = DisplayAvailable,
      .Open = Open,
      .AttachEventSink =
          [](EventSink* sink) {
            if (g_desktop != nullptr) g_desktop->AttachEventSink(sink);
          },
      .Close = Close,
      .Toolkit = [] { return ToolkitPlatform{"xcb", WaylandSession()}; },
      .ReachesNativeWindows = OwnX11Session,
      .DesktopName = [] { return ""; },
      .EveryKeyStateReadable = OwnX11Session,
      .GlobalHotKeysAvailable = [] { return true; },
      .InputRecordingAvailable = [](std::string*) { return true; },
      .SendInput = SendInputHere,
      .GetSystemMetrics = [](int nIndex) { return g_desktop != nullptr ? GetSystemMetrics(nIndex) : 0; },
      .GetCursorPos = GetCursorPosHere,
      .GetAsyncKeyState = [](int vKey) { return g_desktop != nullptr ? GetAsyncKeyState(vKey) : SHORT{0}; },
      .AnyKeyDown = [] { return g_desktop != nullptr && AnyKeyDown(); },
      .CapturePointer =
          [](ReleaseHandler onRelease) {
            return g_desktop != nullptr && g_desktop->capture().Capture(std::move(onRelease));
          },
      .ReleasePointer =
          [] {
            if (g_desktop != nullptr) g_desktop->capture().Release();
          },
      .SetWindowsHookExA = SetWindowsHookExHere,
      .UnhookWindowsHookEx = UnhookWindowsHookExHere,
      .CallNextHookEx =
          [](HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
            return HookChain::Get().CallNext(hhk, nCode, wParam, lParam);
          },
      .StopHookEvents =
          [] {
            if (g_desktop != nullptr) g_desktop->hooks().StopEvents();
          },
      .RegisterHotKey = RegisterHotKeyHere,
      .UnregisterHotKey = UnregisterHotKeyHere,
      .DropWindowHotKeys =
          [](HWND hWnd) {
            if (g_desktop != nullptr) g_desktop->hotKeys().DropWindow(hWnd);
          },
      .AcceptExtraModifiers = AcceptExtraModifiersHere,
      .SuppressSyntheticKeyRepeat = [] { return g_desktop != nullptr && g_desktop->keyRepeat().Suppress(); },
      .RestoreSyntheticKeyRepeat =
          [] {
            if (g_desktop != nullptr) g_desktop->keyRepeat().Restore();
          },
  };
  return table;
}

}  // namespace platform::x11
