#include "framework/wnd.h"

#include <map>
#include <mutex>

#include "framework/dialog.h"

namespace {
// Each H has its own map, so an icon and a bitmap with the same id get different handles. Asking
// again for an id gives the same pointer, which stays good because map nodes do not move.
template <class H>
const H* InternHandle(int id) {
  static std::mutex mu;
  static std::map<int, H> handles;
  std::lock_guard lock(mu);
  auto [it, inserted] = handles.try_emplace(id);
  it->second.id = id;
  return &it->second;
}
}  // namespace

HICON LoadIconResource(int id) { return FindImage(id) ? InternHandle<HICON_>(id) : nullptr; }
HBITMAP LoadBitmapResource(int id) { return FindImage(id) ? InternHandle<HBITMAP_>(id) : nullptr; }

const MessageMap* CCmdTarget::GetMessageMap() const {
  static const MessageMap map{};
  return &map;
}

bool CCmdTarget::DispatchToMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  UINT code = 0;
  UINT id = 0;
  if (message == WM_COMMAND) {
    // The low word is the control and the high word the notification: 0x030003E8 gives id 1000 and
    // code 0x300.
    id = LOWORD(wParam);
    code = HIWORD(wParam);
  } else if (message == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    id = hdr->idFrom;
    code = hdr->code;
  }
  // Walks from the class's own map towards its bases, so the nearest class with a matching entry
  // handles the message.
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (const MessageMapEntry& e : map->entries) {
      if (e.message != message) continue;
      // Id and code count only for these two messages; others match by message alone.
      if ((message == WM_COMMAND || message == WM_NOTIFY) && (e.code != code || e.id != id)) continue;
      *result = e.call(*this, wParam, lParam);
      return true;
    }
  }
  return false;
}

void CWnd::Attach(CDialog* dialog, int id) {
  dialog_ = dialog;
  id_ = id;
}

void CWnd::Change(ControlAspect aspect, const std::function<void(ControlState&)>& fn) {
  CDialog* dialog = dialog_;
  const int id = id_;
  auto call = [&] {
    ControlState* c = dialog->FindControl(id);
    if (c == nullptr) return;
    fn(*c);
    dialog->ControlChanged(*c, aspect);
  };
  // By reference, not copied into the call's own allocation.
  dialog->Invoke(std::ref(call));
}

void CWnd::Inspect(const std::function<void(const ControlState&)>& fn) const {
  const CDialog* dialog = dialog_;
  const int id = id_;
  auto call = [&] {
    if (const ControlState* c = dialog->FindControl(id)) fn(*c);
  };
  dialog->Invoke(std::ref(call));
}

void CWnd::EnableWindow(BOOL enable) {
  Change(ControlAspect::Enabled, [&](ControlState& c) { c.enabled = enable != FALSE; });
}

BOOL CWnd::IsWindowEnabled() const {
  BOOL r = FALSE;
  Inspect([&](const ControlState& c) { r = c.enabled ? TRUE : FALSE; });
  return r;
}

void CWnd::ShowWindow(int cmd) {
  Change(ControlAspect::Visible, [&](ControlState& c) { c.visible = cmd != SW_HIDE; });
}

BOOL CWnd::IsWindowVisible() const {
  BOOL r = FALSE;
  Inspect([&](const ControlState& c) { r = c.visible ? TRUE : FALSE; });
  return r;
}

void CWnd::SetWindowText(const std::string& text) {
  CDialog* dialog = dialog_;
  const int id = id_;
  dialog->Invoke([&] {
    ControlState* c = dialog->FindControl(id);
    if (c == nullptr) return;
    c->text = text;
    c->selectAll = false;
    // The dialog hears of the new text before EN_CHANGE goes out, so a handler finds the change
    // complete.
    dialog->ControlChanged(*c, ControlAspect::Text);
    // An edit reports every change of its text, also one made by the program.
    if (c->kind == ControlKind::Edit) dialog->Notify(id, EN_CHANGE);
  });
}

std::string CWnd::GetWindowText() const {
  std::string r;
  Inspect([&](const ControlState& c) { r = c.text; });
  return r;
}

void CWnd::SetFocus() {
  CDialog* dialog = dialog_;
  const int id = id_;
  dialog->Invoke([&] { dialog->FocusControl(id); });
}

void CWnd::SetRedraw(BOOL redraw) {
  CDialog* dialog = dialog_;
  const int id = id_;
  dialog->Invoke([&] {
    ControlState* c = dialog->FindControl(id);
    if (c == nullptr || c->redraw == (redraw != FALSE)) return;
    c->redraw = redraw != FALSE;
    if (c->redraw) dialog->RedrawControl(*c);
  });
}
