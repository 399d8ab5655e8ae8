// Dialogs built from templates: the modal run, the control models, message dispatch with
// PreTranslateMessage, the data exchange entry point and the user actions a backend reports.
// Window thread, except where CWnd says otherwise.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "framework/dialog_view.h"
#include "framework/wnd.h"

using INT_PTR = std::intptr_t;

class CDialog : public CCmdTarget {
 public:
  explicit CDialog(UINT templateId, CDialog* parent = nullptr);
  ~CDialog() override;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  const MessageMap* GetMessageMap() const override;

  // Creates the window, runs OnInitDialog and the modal loop; returns what EndDialog was given,
  // or -1 when the template is missing.
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  // TRUE: controls to members (a read); FALSE: members to controls (a write). False when a read
  // stopped at a value it could not take.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // Sees every input message addressed to the dialog or its controls first; true consumes it.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual void OnOK();
  virtual void OnCancel();

  int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = MB_OK);
  CMenu* GetSystemMenu(BOOL revert);
  void SetIcon(HICON icon, BOOL big);
  BOOL IsIconic() const;
  void SetWindowText(const std::string& caption);
  std::string GetWindowText() const;

  // Dispatches a message to this dialog's map (then to the default processing).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Dispatches after the current message has been handled. Window thread only.
  void PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Runs fn on the window thread (at once when already there) and waits for it.
  void Invoke(const std::function<void()>& fn) const;
  // Runs fn on the window thread later, after what is already queued there, and returns at once;
  // dropped if this dialog is gone by then. Any thread.
  void InvokeLater(std::function<void()> fn) const;

  // --- for control wrappers and backends ---
  const DialogTemplate* Template() const { return tmpl_; }
  bool HasWindow() const { return view_ != nullptr; }
  // The handle the platform knows this dialog's window by (hotkeys); null without a window.
  HWND GetSafeHwnd() const { return view_ ? const_cast<CDialog*>(this) : nullptr; }
  std::vector<ControlState>& Controls() { return controls_; }
  ControlState* FindControl(int id);
  const ControlState* FindControl(int id) const;
  void ControlChanged(ControlState& control, ControlAspect aspect);
  void RowsChanged(ControlState& list, RowChange change, int row);
  // Tells the backend every aspect of the control (its redraw is back on).
  void RedrawControl(ControlState& control);
  // The person cleared the selection of a list view (a Ctrl+click on its selected row).
  void UserClearRowSelection(int id);
  int FocusId() const { return focusId_; }
  void FocusControl(int id);
  const std::vector<std::pair<UINT, std::string>>& SystemMenuItems() const { return sysMenu_; }
  HICON Icon() const { return iconBig_; }
  bool InExchange() const { return exchangeDepth_ > 0; }
  // A control reports a notification (EN_CHANGE, CBN_SELCHANGE, BN_CLICKED); dropped during an exchange.
  void Notify(int id, UINT code);
  CDialog* Parent() const { return parent_; }
  bool IsEnded() const { return ended_; }

  // --- what the user did, reported by the backend ---
  void UserClick(int id);
  void UserEdit(int id, const std::string& text);
  void UserSelect(int id, int index);
  void UserSelectRow(int id, int row);
  void UserSpin(int id, int delta);
  void UserFocus(int id);
  // A key went down with the focus on control focusId; true when the dialog consumed it.
  bool UserKeyDown(UINT vk);
  // A mouse button was released over the dialog or during a capture; true when consumed.
  bool UserButtonUp(UINT message, POINT screen);
  void UserClose();
  void UserSysCommand(UINT command);

 protected:
  // The default processing of messages no handler took.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  void OnClose();

 private:
  void CreateControls();
  void RunPosted();
  struct DispatchScope;

  UINT templateId_;
  CDialog* parent_;
  const DialogTemplate* tmpl_ = nullptr;
  std::vector<ControlState> controls_;
  std::size_t lastFound_ = 0;  // the control FindControl found last
  std::unique_ptr<DialogView> view_;
  std::string caption_;
  HICON iconBig_ = nullptr;
  HICON iconSmall_ = nullptr;
  std::vector<std::pair<UINT, std::string>> sysMenu_;
  CMenu sysMenuWrapper_{&sysMenu_};
  int focusId_ = 0;
  int exchangeDepth_ = 0;
  int dispatchDepth_ = 0;
  bool runningPosted_ = false;
  std::deque<MSG> posted_;
  bool ended_ = false;
  int result_ = 0;
  // Cleared by the destructor; read on the window thread by calls posted here.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CDialogEx : public CDialog {
 public:
  using CDialog::CDialog;
};
