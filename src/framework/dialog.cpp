#include "framework/dialog.h"

#include <cstdio>
#include <cstdlib>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/capture.h"
#include "framework/event_path.h"
#include "framework/exception.h"
#include "framework/program_ending.h"

namespace {
// The boundary of one message: what a handler throws ends that handler alone; it is shown and
// the window goes on.
template <class Fn>
auto Guarded(Fn&& fn, decltype(fn()) failed) -> decltype(fn()) {
  // Carried out of the catch block so that the report, which may show a box and run further
  // messages, starts after the failed handler has been fully unwound.
  std::exception_ptr error;
  try {
    return fn();
  } catch (...) {
    error = std::current_exception();
  }
  framework::ReportException(error);
  return failed;
}
}  // namespace

// Counts nested dispatches so that posted messages run once the outermost one has finished.
struct CDialog::DispatchScope {
  explicit DispatchScope(CDialog& d) : dialog(d) { ++dialog.dispatchDepth_; }
  ~DispatchScope() {
    // The depth is already 0 here, and each SendMessage in RunPosted raises and lowers it again;
    // runningPosted_ keeps those inner scopes from starting a second loop.
    if (--dialog.dispatchDepth_ == 0) dialog.RunPosted();
  }
  CDialog& dialog;
};

CDialog::CDialog(UINT templateId, CDialog* parent) : templateId_(templateId), parent_(parent) {}

// Calls queued by InvokeLater share this flag and skip their function once it is false.
CDialog::~CDialog() { *alive_ = false; }

const MessageMap* CDialog::GetMessageMap() const {
  using M = MessageMapFor<CDialog>;
  // Built once and chained to the base map. A derived dialog without its own entries for IDOK and
  // IDCANCEL ends up in OnOK and OnCancel.
  static const MessageMap map{CCmdTarget::GetMessageMap(),
                              {M::Command(IDOK, &CDialog::OnOK), M::Command(IDCANCEL, &CDialog::OnCancel)}};
  return &map;
}

void CDialog::CreateControls() {
  // Starts afresh from the template at every DoModal, so states left from an earlier run are
  // dropped. Each entry keeps a pointer into the template, which must outlive it.
  controls_.clear();
  for (const ControlTemplate& t : tmpl_->controls) {
    ControlState c;
    c.tmpl = &t;
    c.id = t.id;
    c.kind = t.kind;
    c.text = t.text;
    c.enabled = !(t.style & kDisabled);
    c.visible = !(t.style & kHidden);
    c.imageId = t.kind == ControlKind::Icon ? t.imageId : 0;
    controls_.push_back(std::move(c));
  }
}

// Returns the value given to EndDialog, -1 when the template is unknown, or IDCANCEL without
// opening anything when the program is ending.
INT_PTR CDialog::DoModal() {
  tmpl_ = FindDialogTemplate(static_cast<int>(templateId_));
  if (tmpl_ == nullptr) return -1;
  if (framework::ProgramEnding()) return IDCANCEL;
  caption_ = tmpl_->caption;
  CreateControls();
  ended_ = false;
  result_ = 0;
  framework::ConnectPlatformEvents();
  // A dialog without a parent is owned by the main window, over which it stays.
  CDialog* owner = parent_;
  if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != this) owner = AfxGetApp()->m_pMainWnd;
  view_ = framework::backend::CreateDialogView(*this, owner);
  framework::WindowCreated(this);
  {
    // Messages posted by OnInitDialog wait until the first focus is set, then run as this block
    // closes, before the modal loop starts.
    DispatchScope scope(*this);
    // TRUE, also used when the handler throws, focuses the first visible, enabled tab stop; FALSE
    // keeps the focus that the handler chose.
    if (Guarded([this] { return OnInitDialog(); }, TRUE)) {
      for (const ControlState& c : controls_) {
        if (c.tmpl && (c.tmpl->style & kTabStop) && c.visible && c.enabled) {
          FocusControl(c.id);
          break;
        }
      }
    }
  }
  // OnInitDialog or a message it posted may already have ended the dialog; there is then no loop
  // to enter.
  if (!ended_) view_->RunModalLoop();
  // A window that is gone cannot hold the pointer.
  if (GetCapture() == this) ReleaseCapture();
  framework::WindowDestroyed(this);
  view_.reset();
  posted_.clear();  // messages to a window that is gone are dropped
  return result_;
}

// Only marks the end and asks the loop to stop. The window stays until control is back in DoModal,
// so a handler may still use its controls after this call.
void CDialog::EndDialog(int result) {
  ended_ = true;
  result_ = result;
  if (view_) view_->EndModalLoop();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  // While this is above 0, Notify and UserSpin send nothing, so control changes made by the
  // exchange do not reach handlers as user input.
  ++exchangeDepth_;
  CDataExchange dx(this, bSaveAndValidate);
  BOOL ok = TRUE;
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    // Variables read before the failing control keep their new values; those after it were not
    // touched.
    ok = FALSE;
  }
  --exchangeDepth_;
  return ok;
}

BOOL CDialog::OnInitDialog() {
  // Combo box items that the template carries.
  for (ControlState& c : controls_) {
    if (c.kind == ControlKind::ComboBox && c.tmpl && !c.tmpl->initItems.empty()) {
      for (const std::string& item : c.tmpl->initItems) c.items.push_back(item);
      ControlChanged(c, ControlAspect::Items);
    }
  }
  // Comes after the items are filled in, so that an exchange that selects a combo box entry finds
  // it there.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG*) { return FALSE; }

void CDialog::OnOK() {
  // A refused value leaves the dialog open, with the focus where Fail put it.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

int CDialog::MessageBox(const std::string& text, const std::string& caption, UINT type) {
  // No box is opened while the program ends; the caller gets the answer that stands for cancelling
  // a box of this type.
  if (framework::ProgramEnding()) return MessageBoxCancelAnswer(type);
  return framework::backend::ShowMessageBox(this, text, caption.empty() ? AfxGetAppTitle() : caption, type);
}

CMenu* CDialog::GetSystemMenu(BOOL) { return (tmpl_ && tmpl_->systemMenu) ? &sysMenuWrapper_ : nullptr; }

void CDialog::SetIcon(HICON icon, BOOL big) {
  (big ? iconBig_ : iconSmall_) = icon;
  if (view_) view_->FrameChanged();
}

BOOL CDialog::IsIconic() const { return view_ && view_->IsMinimized() ? TRUE : FALSE; }

void CDialog::SetWindowText(const std::string& caption) {
  Invoke([&] {
    caption_ = caption;
    if (view_) view_->FrameChanged();
  });
}

std::string CDialog::GetWindowText() const {
  std::string r;
  Invoke([&] { r = caption_; });
  return r;
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Opened outside Guarded, so messages posted by a handler that throws still run, after its
  // exception has been reported.
  DispatchScope scope(*this);
  return Guarded(
      [&] {
        LRESULT result = 0;
        if (DispatchToMap(message, wParam, lParam, &result)) return result;
        return DefWindowProc(message, wParam, lParam);
      },
      LRESULT{0});
}

void CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!framework::backend::IsWindowThread()) {
    // A handler run inside a worker's carried call could wait for that very worker.
    std::fprintf(stderr, "PostMessage from a thread other than the window thread\n");
    std::abort();
  }
  MSG m;
  m.hwnd = this;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  posted_.push_back(m);
  // Outside any dispatch the message is handled before this returns; inside one it waits for the
  // outermost handler to finish.
  if (dispatchDepth_ == 0) RunPosted();
}

void CDialog::RunPosted() {
  if (runningPosted_) return;  // the outer loop takes what nested dispatches post
  runningPosted_ = true;
  // Once the dialog has ended, the remaining messages stay queued and DoModal discards them.
  while (!posted_.empty() && !ended_) {
    // Copied and removed before it is sent, because the handler may append to the queue.
    MSG m = posted_.front();
    posted_.pop_front();
    SendMessage(m.message, m.wParam, m.lParam);
  }
  runningPosted_ = false;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      // Posted, not sent: the handling of WM_CLOSE finishes before OnCancel can end the dialog.
      PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of its code: 0xF063 still counts as
      // SC_CLOSE, 0xF060.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
      return 0;
    case WM_KEYDOWN: {
      // The dialog manager's keys.
      if (wParam == VK_RETURN) {
        // IDOK unless a control carries kDefaultButton; if several do, the last in template order
        // wins.
        int id = IDOK;
        for (const ControlState& c : controls_)
          if (c.tmpl && (c.tmpl->style & kDefaultButton)) id = c.id;
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED), 0);
      } else if (wParam == VK_ESCAPE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      } else if (wParam == VK_SPACE) {
        UserClick(focusId_);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Returns only after fn has run, so fn may capture the caller's locals by reference, as
// GetWindowText does.
void CDialog::Invoke(const std::function<void()>& fn) const {
  if (framework::backend::IsWindowThread()) {
    fn();
  } else {
    framework::backend::RunOnWindowThread(fn);
  }
}

// Does not wait, so fn must own what it uses. The shared flag outlives the dialog and is tested
// just before fn runs.
void CDialog::InvokeLater(std::function<void()> fn) const {
  framework::backend::PostToWindowThread([alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  });
}

ControlState* CDialog::FindControl(int id) {
  // The model belongs to the window thread; other threads go through Invoke.
  if (!framework::backend::IsWindowThread()) {
    std::fprintf(stderr, "dialog model touched from a thread other than the window thread\n");
    std::abort();
  }
  if (id == -1) return nullptr;
  // A list filled with many rows asks for the same control again and again.
  if (lastFound_ < controls_.size() && controls_[lastFound_].id == id) return &controls_[lastFound_];
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].id == id) {
      lastFound_ = i;
      return &controls_[i];
    }
  }
  return nullptr;
}

const ControlState* CDialog::FindControl(int id) const {
  return const_cast<CDialog*>(this)->FindControl(id);
}

void CDialog::ControlChanged(ControlState& control, ControlAspect aspect) {
  if (view_ && control.redraw) view_->ControlChanged(control, aspect);
}

void CDialog::RowsChanged(ControlState& list, RowChange change, int row) {
  if (view_ && list.redraw) view_->RowsChanged(list, change, row);
}

void CDialog::RedrawControl(ControlState& control) {
  if (!view_ || !control.redraw) return;
  for (ControlAspect a : kEveryAspect) view_->ControlChanged(control, a);
}

void CDialog::FocusControl(int id) {
  focusId_ = id;
  if (view_) view_->FocusChanged(id);
}

void CDialog::Notify(int id, UINT code) {
  if (exchangeDepth_ > 0) return;
  SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), code), 0);
}

void CDialog::UserClick(int id) {
  ControlState* c = FindControl(id);
  if (c == nullptr || !c->enabled || !c->visible) return;
  // Keeps posted messages back until both the check marks and the click handler are done.
  DispatchScope scope(*this);
  // Without kAutomatic the check mark is left alone and the handler just gets BN_CLICKED.
  const bool automatic = c->tmpl && (c->tmpl->style & kAutomatic);
  if (c->kind == ControlKind::CheckBox && automatic) {
    c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    ControlChanged(*c, ControlAspect::Check);
  } else if (c->kind == ControlKind::RadioButton && automatic) {
    // Check this one and clear the others of its group.
    std::size_t self = static_cast<std::size_t>(c - controls_.data());
    // Walks back to the control that opens the group, then forward to the next one with kGroup.
    // With kGroup on 4 and 7, a click on radio button 5 checks it and clears 4 and 6.
    std::size_t first = self;
    while (first > 0 && !(controls_[first].tmpl->style & kGroup)) --first;
    for (std::size_t j = first; j < controls_.size(); ++j) {
      if (j != first && (controls_[j].tmpl->style & kGroup)) break;
      if (controls_[j].kind != ControlKind::RadioButton) continue;
      const UINT want = j == self ? BST_CHECKED : BST_UNCHECKED;
      if (controls_[j].check != want) {
        controls_[j].check = want;
        ControlChanged(controls_[j], ControlAspect::Check);
      }
    }
  }
  if (c->kind == ControlKind::PushButton || c->kind == ControlKind::BitmapButton ||
      c->kind == ControlKind::CheckBox || c->kind == ControlKind::RadioButton) {
    // Sent after the check marks have changed, so a handler that reads them sees the new state.
    Notify(id, BN_CLICKED);
  }
}

void CDialog::UserEdit(int id, const std::string& text) {
  ControlState* c = FindControl(id);
  if (c == nullptr || c->kind != ControlKind::Edit || !c->enabled) return;
  DispatchScope scope(*this);
  // Stored before EN_CHANGE goes out, so the handler reads the new text. Notify stays silent if an
  // exchange is running, but the text is kept.
  c->text = text;
  c->selectAll = false;
  Notify(id, EN_CHANGE);
}

void CDialog::UserSelect(int id, int index) {
  ControlState* c = FindControl(id);
  if (c == nullptr || c->kind != ControlKind::ComboBox || !c->enabled) return;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return;
  DispatchScope scope(*this);
  c->curSel = index;
  ControlChanged(*c, ControlAspect::Selection);
  Notify(id, CBN_SELCHANGE);
}

void CDialog::UserSelectRow(int id, int row) {
  ControlState* c = FindControl(id);
  if (c == nullptr || c->kind != ControlKind::ListView || !c->enabled) return;
  if (row < 0 || row >= static_cast<int>(c->rows.size())) return;
  DispatchScope scope(*this);
  const auto at = static_cast<std::size_t>(row);
  const UINT state = c->rows.State(at) | LVIS_SELECTED | LVIS_FOCUSED;
  c->rows.ClearStates(LVIS_SELECTED | LVIS_FOCUSED);
  c->rows.SetState(at, state);
  c->selectionMark = row;
  ControlChanged(*c, ControlAspect::Selection);
}

void CDialog::UserClearRowSelection(int id) {
  ControlState* c = FindControl(id);
  if (c == nullptr || c->kind != ControlKind::ListView) return;
  DispatchScope scope(*this);
  c->rows.ClearStates(LVIS_SELECTED);
  // What the commands act on is what the person sees selected: nothing.
  c->selectionMark = -1;
  ControlChanged(*c, ControlAspect::Selection);
}

void CDialog::UserSpin(int id, int delta) {
  ControlState* c = FindControl(id);
  if (c == nullptr || c->kind != ControlKind::UpDown || !c->enabled) return;
  DispatchScope scope(*this);
  // Lives on this stack frame: a handler may use the pointer in lParam only during the call. The
  // model is not changed here, so acting on delta is up to the handler.
  NMUPDOWN nm;
  nm.hdr.hwndFrom = c;
  nm.hdr.idFrom = static_cast<UINT>(id);
  nm.hdr.code = UDN_DELTAPOS;
  nm.iDelta = delta;
  if (exchangeDepth_ == 0) SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
}

void CDialog::UserFocus(int id) {
  focusId_ = id;
  // Focus taken by the user ends the full selection that a failed read had set.
  if (ControlState* c = FindControl(id)) c->selectAll = false;
}

bool CDialog::UserKeyDown(UINT vk) {
  DispatchScope scope(*this);
  MSG m;
  ControlState* focus = FindControl(focusId_);
  // The message is addressed to the focused control's ControlState, or to the dialog when nothing
  // has the focus.
  m.hwnd = focus ? static_cast<void*>(focus) : static_cast<void*>(this);
  m.message = WM_KEYDOWN;
  m.wParam = vk;
  // PreTranslateMessage goes first and can swallow the key; if it throws, the key counts as
  // handled and the default action is skipped.
  if (Guarded([&] { return PreTranslateMessage(&m); }, TRUE)) return true;
  // Space in an edit returns false, leaving it to be typed; on other focused controls it clicks.
  if (vk == VK_RETURN || vk == VK_ESCAPE || (vk == VK_SPACE && focus && focus->kind != ControlKind::Edit)) {
    DefWindowProc(WM_KEYDOWN, vk, 0);
    return true;
  }
  return false;
}

bool CDialog::UserButtonUp(UINT message, POINT screen) {
  DispatchScope scope(*this);
  MSG m;
  // Addressed to the dialog, not a control, since under capture the release may happen anywhere on
  // the desktop.
  m.hwnd = this;
  m.message = message;
  m.pt = screen;
  return Guarded([&] { return PreTranslateMessage(&m); }, TRUE) != FALSE;
}

void CDialog::UserClose() { SendMessage(WM_CLOSE); }

void CDialog::UserSysCommand(UINT command) { SendMessage(WM_SYSCOMMAND, command, 0); }
