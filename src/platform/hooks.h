// System-wide low-level input hooks: an installed procedure is called for every mouse-button and key
// event anywhere on the desktop, injected ones included, on the thread that installed it (the window
// thread), from its event loop. Hooks only watch: no event can be swallowed. Window thread only.
#pragma once
#include "platform/input_messages.h"
#include "platform/last_error.h"
#include "platform/types.h"

constexpr int WH_KEYBOARD_LL = 13;
constexpr int WH_MOUSE_LL = 14;
constexpr int HC_ACTION = 0;

// What the mouse hook receives in lParam. pt is in the cursor's coordinates (GetCursorPos); time is
// the desktop's own time stamp of the event, in milliseconds, on a clock of its own.
struct MSLLHOOKSTRUCT {
  POINT pt{};
  DWORD mouseData = 0;
  DWORD flags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};

// What the keyboard hook receives in lParam; time as for the mouse.
struct KBDLLHOOKSTRUCT {
  DWORD vkCode = 0;
  DWORD scanCode = 0;
  DWORD flags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
};

struct HHOOK__;
using HHOOK = HHOOK__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HOOKPROC = LRESULT (*)(int nCode, WPARAM wParam, LPARAM lParam);

// Installs lpfn as a hook of type idHook (WH_MOUSE_LL or WH_KEYBOARD_LL) for the whole desktop
// (hmod null, dwThreadId 0). Null on failure, with the reason in GetLastError.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Removes a hook; FALSE (ERROR_INVALID_HOOK_HANDLE) when hhk is not installed.
BOOL UnhookWindowsHookEx(HHOOK hhk);
// Passes the event to the hook installed before hhk; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

namespace platform {

// Ends the events of the installed hooks exactly: every event the desktop saw before this call is
// delivered now, also those it had not handed over yet, and none after it. The hooks stay installed
// until removed; installing a hook after all were removed starts the events afresh.
void StopHookEvents();

}  // namespace platform
