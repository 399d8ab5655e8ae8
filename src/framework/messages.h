// Window messages, notification codes, message-box flags and the records that travel with them.
// Plain data; any thread.
#pragma once
#include "platform/input_messages.h"
#include "platform/types.h"

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_HOTKEY = 0x0312;
// The framework's own, from the range Win32 leaves to programs: the desktop took back the program's
// input (platform/events.h), sent to the main window; the desktop's own key for a hotkey, sent to
// its window (wParam the hotkey id, lParam a const char* of the desktop's key, valid during the
// call, "" for none).
constexpr UINT WM_APP = 0x8000;
constexpr UINT WM_INPUTTAKENBACK = WM_APP + 1;
constexpr UINT WM_HOTKEYBOUND = WM_APP + 2;

constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;

// Notification codes (high word of a WM_COMMAND wParam, or NMHDR::code).
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);

constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;

// What a message box of this type answers when it is closed without a button.
constexpr int MessageBoxCancelAnswer(UINT type) {
  return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : ((type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL);
}

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr int LVCFMT_LEFT = 0;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT ICC_WIN95_CLASSES = 0x000000FF;

struct NMHDR {
  void* hwndFrom = nullptr;
  UINT idFrom = 0;
  UINT code = 0;
};

struct NMUPDOWN {
  NMHDR hdr;
  int iPos = 0;
  int iDelta = 0;
};

struct MSG {
  void* hwnd = nullptr;  // the dialog or control the message is addressed to
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt{};  // pointer position in screen pixels when the message arose
};

constexpr WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(UINT lo, UINT hi) {
  return static_cast<WPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
