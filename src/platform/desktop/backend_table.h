// One real input backend as a table of its functions, in the manner of GLFW's and SDL's platform
// tables: the table is the backend's whole face. The program links every backend of the build's
// list, tries them in the order of backend_list.cpp, and each public platform function forwards to
// the chosen table. The clock, threads, the last error and the hook chain are shared and stay out
// of it.
#pragma once

#include <string>

#include "platform/capture.h"
#include "platform/desktop.h"
#include "platform/events.h"
#include "platform/hooks.h"
#include "platform/input.h"

namespace platform::desktop {

struct BackendTable {
  // What TAPORA_BACKEND names it by.
  const char* name;
  // Whether it can run here. Opens nothing that lasts; fills why and returns false when not.
  bool (*Probe)(std::string* why);
  // Once, after a yes from Probe, while the process has a single thread: makes the backend's state
  // and starts its guardian. False with the reason in *why when the desktop turns it away after
  // all; the next backend of the list is tried then.
  bool (*Open)(std::string* why);
  // The window system is up: the backend may watch descriptors and report through the sink.
  void (*AttachEventSink)(EventSink* sink);
  // The clean end: gives back every key, button, hotkey and setting the backend holds, dismisses
  // the guardian and drops the state. Once; nothing is called after it.
  void (*Close)();

  // Facts the system's code and the toolkit ask for (platform/desktop.h).
  ToolkitPlatform (*Toolkit)();
  bool (*ReachesNativeWindows)();
  const char* (*DesktopName)();
  bool (*EveryKeyStateReadable)();
  bool (*GlobalHotKeysAvailable)();
  bool (*InputRecordingAvailable)(std::string* why);

  UINT (*SendInput)(UINT cInputs, const INPUT* pInputs, int cbSize);
  int (*GetSystemMetrics)(int nIndex);
  BOOL (*GetCursorPos)(POINT* lpPoint);
  SHORT (*GetAsyncKeyState)(int vKey);
  bool (*AnyKeyDown)();

  bool (*CapturePointer)(ReleaseHandler onRelease);
  void (*ReleasePointer)();

  HHOOK (*SetWindowsHookExA)(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
  BOOL (*UnhookWindowsHookEx)(HHOOK hhk);
  LRESULT (*CallNextHookEx)(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
  void (*StopHookEvents)();

  BOOL (*RegisterHotKey)(HWND hWnd, int id, UINT fsModifiers, UINT vk);
  BOOL (*UnregisterHotKey)(HWND hWnd, int id);
  void (*DropWindowHotKeys)(HWND hWnd);
  BOOL (*AcceptExtraModifiers)(HWND hWnd, int id, bool accept);
  // Only where the desktop lists hotkeys by name.
  void (*NameHotKey)(HWND hWnd, int id, const char* name) = nullptr;

  bool (*SuppressSyntheticKeyRepeat)();
  void (*RestoreSyntheticKeyRepeat)();
};

}  // namespace platform::desktop
