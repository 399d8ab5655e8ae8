// The X11 backend's entry points, each with the contract of the public function of the same name
// (platform/*.h), and its table for the desktop dispatch (platform/desktop/).
#pragma once

#include <string>

#include "platform/desktop/backend_table.h"

namespace platform::x11 {

const desktop::BackendTable& Backend();

bool DisplayAvailable(std::string* why);
void StartGuardian();
void DismissGuardian();
void AttachEventSink(EventSink* sink);

UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize);
int GetSystemMetrics(int nIndex);
BOOL GetCursorPos(POINT* lpPoint);
SHORT GetAsyncKeyState(int vKey);
bool AnyKeyDown();

bool CapturePointer(ReleaseHandler onRelease);
void ReleasePointer();

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
void StopHookEvents();

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
BOOL UnregisterHotKey(HWND hWnd, int id);
void DropWindowHotKeys(HWND hWnd);
BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept);

bool SuppressSyntheticKeyRepeat();
void RestoreSyntheticKeyRepeat();

}  // namespace platform::x11
