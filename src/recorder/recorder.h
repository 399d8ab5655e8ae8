// The recorder's low-level hook procedures and their handles. The procedures run on the window
// thread, called by the platform for every mouse and key event on the desktop while installed.
#pragma once
#include "platform/hooks.h"

extern HHOOK g_hMouseHook;
extern HHOOK g_hKeyboardHook;

LRESULT MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);
LRESULT KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);
