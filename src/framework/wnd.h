// Windows and message maps: CCmdTarget routes messages to the handlers a class lists in its map;
// CWnd is a dialog or one control of a dialog. Every CWnd operation may be called from any thread:
// calls from other threads are carried to the window thread and wait for it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "framework/control_state.h"
#include "framework/messages.h"

class CCmdTarget;
class CDialog;

struct HICON_ {
  int id = 0;
};
using HICON = const HICON_*;
struct HBITMAP_ {
  int id = 0;
};
using HBITMAP = const HBITMAP_*;
using HCURSOR = HICON;

HICON LoadIconResource(int id);
HBITMAP LoadBitmapResource(int id);

struct MessageMapEntry {
  UINT message = 0;
  UINT code = 0;  // notification code for WM_COMMAND and WM_NOTIFY
  UINT id = 0;    // control ID for WM_COMMAND and WM_NOTIFY
  std::function<LRESULT(CCmdTarget&, WPARAM, LPARAM)> call;
};

struct MessageMap {
  const MessageMap* base = nullptr;
  std::vector<MessageMapEntry> entries;
};

// Builds the entries of class T's map with member-function handlers.
template <class T>
struct MessageMapFor {
  static MessageMapEntry Command(UINT id, void (T::*fn)()) {
    return {WM_COMMAND, BN_CLICKED, id, [fn](CCmdTarget& t, WPARAM, LPARAM) {
              (static_cast<T&>(t).*fn)();
              return LRESULT{0};
            }};
  }
  static MessageMapEntry BnClicked(UINT id, void (T::*fn)()) { return Command(id, fn); }
  static MessageMapEntry EnChange(UINT id, void (T::*fn)()) {
    auto e = Command(id, fn);
    e.code = EN_CHANGE;
    return e;
  }
  static MessageMapEntry CbnSelchange(UINT id, void (T::*fn)()) {
    auto e = Command(id, fn);
    e.code = CBN_SELCHANGE;
    return e;
  }
  static MessageMapEntry Notify(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
    return {WM_NOTIFY, code, id, [fn](CCmdTarget& t, WPARAM, LPARAM l) {
              LRESULT result = 0;
              (static_cast<T&>(t).*fn)(reinterpret_cast<NMHDR*>(l), &result);
              return result;
            }};
  }
  static MessageMapEntry SysCommand(void (T::*fn)(UINT, LPARAM)) {
    return {WM_SYSCOMMAND, 0, 0, [fn](CCmdTarget& t, WPARAM w, LPARAM l) {
              (static_cast<T&>(t).*fn)(static_cast<UINT>(w), l);
              return LRESULT{0};
            }};
  }
  static MessageMapEntry HotKey(void (T::*fn)(UINT, UINT, UINT)) {
    return {WM_HOTKEY, 0, 0, [fn](CCmdTarget& t, WPARAM w, LPARAM l) {
              (static_cast<T&>(t).*fn)(static_cast<UINT>(w), LOWORD(static_cast<WPARAM>(l)),
                                       HIWORD(static_cast<WPARAM>(l)));
              return LRESULT{0};
            }};
  }
  static MessageMapEntry Message(UINT message, void (T::*fn)()) {
    return {message, 0, 0, [fn](CCmdTarget& t, WPARAM, LPARAM) {
              (static_cast<T&>(t).*fn)();
              return LRESULT{0};
            }};
  }
  static MessageMapEntry Message(UINT message, void (T::*fn)(WPARAM, LPARAM)) {
    return {message, 0, 0, [fn](CCmdTarget& t, WPARAM w, LPARAM l) {
              (static_cast<T&>(t).*fn)(w, l);
              return LRESULT{0};
            }};
  }
  static MessageMapEntry QueryDragIcon(HCURSOR (T::*fn)()) {
    return {WM_QUERYDRAGICON, 0, 0, [fn](CCmdTarget& t, WPARAM, LPARAM) {
              return reinterpret_cast<LRESULT>((static_cast<T&>(t).*fn)());
            }};
  }
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  virtual const MessageMap* GetMessageMap() const;

 protected:
  // Runs the first handler of the map chain that takes the message; false when none does.
  bool DispatchToMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Binds this wrapper to control id of dialog (what the exchange's attach step does).
  void Attach(CDialog* dialog, int id);
  bool IsAttached() const { return dialog_ != nullptr; }
  int GetDlgCtrlID() const { return id_; }

  void EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  void ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  void SetFocus();
  // FALSE: changes to the control reach the screen no more; TRUE: the control is drawn again, all
  // of it at once (for a list filled with many rows, one change instead of one per row).
  void SetRedraw(BOOL redraw = TRUE);

 protected:
  // Runs fn with this control's state on the window thread; notifies the backend of `aspect`.
  void Change(ControlAspect aspect, const std::function<void(ControlState&)>& fn);
  // Runs fn with this control's state on the window thread.
  void Inspect(const std::function<void(const ControlState&)>& fn) const;

  CDialog* dialog_ = nullptr;
  int id_ = -1;
};
