// One real input backend as a table of its functions, in the manner of GLFW's platform table: the
// program links every backend, chooses one at start-up, and each public platform function forwards
// to the chosen table. The clock, threads, the last error and the hook chain are shared and stay
// out of it.
#pragma once

#include <string>

#include "platform/capture.h"
#include "platform/desktop.h"
#include "platform/events.h"
#include "platform/hooks.h"
#include "platform/input.h"

namespace platform::desktop {

struct BackendTable {
  DesktopKind kind;
  // Opens nothing that lasts; fills why and returns false when this desktop cannot be served.
  bool (*Available)(std::string* why);
  void (*StartGuardian)();
  void (*DismissGuardian)();
  void (*AttachEventSink)(EventSink* sink);

  UINT (*SendInput)(UINT cInputs, const INPUT* pInputs, int cbSize);
  int (*GetSystemMetrics)(int nIndex);
  BOOL (*GetCursorPos)(POINT* lpPoint);
  SHORT (*GetAsyncKeyState)(int vKey);
  bool (*AnyKeyDown)();

  bool (*CapturePointer)(ReleaseHandler onRelease);
  void (*ReleasePointer)();

  bool (*InputRecordingAvailable)(std::string* why);
  HHOOK (*SetWindowsHookExA)(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
  BOOL (*UnhookWindowsHookEx)(HHOOK hhk);
  LRESULT (*CallNextHookEx)(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
  void (*StopHookEvents)();

  BOOL (*RegisterHotKey)(HWND hWnd, int id, UINT fsModifiers, UINT vk);
  BOOL (*UnregisterHotKey)(HWND hWnd, int id);
  void (*DropWindowHotKeys)(HWND hWnd);
  BOOL (*AcceptExtraModifiers)(HWND hWnd, int id, bool accept);
  // Meaningful once Available has said yes.
  bool (*GlobalHotKeysAvailable)();

  bool (*SuppressSyntheticKeyRepeat)();
  void (*RestoreSyntheticKeyRepeat)();
};

}  // namespace platform::desktop
