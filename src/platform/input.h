// Synthetic input and screen queries of the desktop the program runs on.
// Callable from any thread; the backend keeps one connection per thread where it needs one.
#pragma once
#include "platform/types.h"

constexpr DWORD INPUT_MOUSE = 0;
constexpr DWORD INPUT_KEYBOARD = 1;

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

struct MOUSEINPUT {
  LONG dx = 0;
  LONG dy = 0;
  DWORD mouseData = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
  friend bool operator==(const MOUSEINPUT&, const MOUSEINPUT&) = default;
};

struct KEYBDINPUT {
  WORD wVk = 0;
  WORD wScan = 0;
  DWORD dwFlags = 0;
  DWORD time = 0;
  ULONG_PTR dwExtraInfo = 0;
  friend bool operator==(const KEYBDINPUT&, const KEYBDINPUT&) = default;
};

// Both parts are kept side by side instead of in a union so that packets compare and print simply;
// only the part named by `type` is meaningful.
struct INPUT {
  DWORD type = INPUT_MOUSE;
  MOUSEINPUT mi{};
  KEYBDINPUT ki{};
  friend bool operator==(const INPUT&, const INPUT&) = default;
};

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

// Inserts the packets into the desktop's input stream, in order; returns how many were inserted.
// Mouse packets with MOUSEEVENTF_ABSOLUTE carry 0..65535 coordinates of the primary monitor.
UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize);

// SM_CXSCREEN / SM_CYSCREEN: size of the primary monitor in pixels; SM_CXICON / SM_CYICON: icon size.
int GetSystemMetrics(int nIndex);

// Pointer position in pixels of the whole virtual screen.
BOOL GetCursorPos(POINT* lpPoint);

constexpr int VK_CONTROL = 0x11;
constexpr int VK_F1 = 0x70;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;

namespace platform {
// Whether GetAsyncKeyState and AnyKeyDown see every key the user holds, whichever program has the
// focus (X11); elsewhere they see only what the program itself holds or was told of.
bool EveryKeyStateReadable();
// Whether any key is physically down now (see EveryKeyStateReadable).
bool AnyKeyDown();
}  // namespace platform

// Whether a key is physically down now: the top bit (0x8000) of the result is set while it is.
// VK_CONTROL is down when either Ctrl key is.
SHORT GetAsyncKeyState(int vKey);
