#include "framework/controls.h"

#include <algorithm>

#include "framework/dialog.h"

int CButton::GetCheck() const {
  int r = 0;
  Inspect([&](const ControlState& c) { r = static_cast<int>(c.check); });
  return r;
}

void CButton::SetCheck(int check) {
  Change(ControlAspect::Check, [&](ControlState& c) { c.check = static_cast<UINT>(check); });
}

void CButton::SetBitmap(HBITMAP bitmap) {
  Change(ControlAspect::Image, [&](ControlState& c) { c.imageId = bitmap ? bitmap->id : 0; });
}

int CComboBox::AddString(const std::string& text) {
  int index = -1;
  Change(ControlAspect::Items, [&](ControlState& c) {
    c.items.push_back(text);
    index = static_cast<int>(c.items.size()) - 1;
  });
  return index;
}

int CComboBox::GetCount() const {
  int r = 0;
  Inspect([&](const ControlState& c) { r = static_cast<int>(c.items.size()); });
  return r;
}

int CComboBox::GetCurSel() const {
  int r = -1;
  Inspect([&](const ControlState& c) { r = c.curSel; });
  return r;
}

int CComboBox::SetCurSel(int index) {
  int r = -1;
  Change(ControlAspect::Selection, [&](ControlState& c) {
    // An index outside the items clears the selection: with 3 items, 3 stores and returns -1.
    c.curSel = (index >= 0 && index < static_cast<int>(c.items.size())) ? index : -1;
    r = c.curSel;
  });
  return r;
}

std::string CComboBox::GetLBText(int index) const {
  std::string r;
  Inspect([&](const ControlState& c) {
    if (index >= 0 && index < static_cast<int>(c.items.size())) r = c.items[static_cast<std::size_t>(index)];
  });
  return r;
}

void CComboBox::ResetContent() {
  Change(ControlAspect::Items, [&](ControlState& c) {
    c.items.clear();
    // The old index would point at an item that no longer exists.
    c.curSel = -1;
  });
}

int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width) {
  int r = -1;
  Change(ControlAspect::Columns, [&](ControlState& c) {
    const auto at = static_cast<std::size_t>(std::clamp(col, 0, static_cast<int>(c.columns.size())));
    c.rows.InsertColumn(at);
    c.columns.insert(c.columns.begin() + static_cast<std::ptrdiff_t>(at), ListColumn{heading, std::max(width, 0), format});
    r = static_cast<int>(at);
  });
  return r;
}

BOOL CListCtrl::SetColumnWidth(int col, int width) {
  BOOL ok = FALSE;
  Change(ControlAspect::Columns, [&](ControlState& c) {
    if (col < 0 || col >= static_cast<int>(c.columns.size())) return;
    c.columns[static_cast<std::size_t>(col)].width = width;
    ok = TRUE;
  });
  return ok;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  DWORD old = 0;
  Change(ControlAspect::Columns, [&](ControlState& c) {
    old = c.extendedStyle;
    c.extendedStyle = style;
  });
  return old;
}

DWORD CListCtrl::GetExtendedStyle() const {
  DWORD r = 0;
  Inspect([&](const ControlState& c) { r = c.extendedStyle; });
  return r;
}

template <class Fn>
void CListCtrl::ChangeRows(RowChange change, Fn&& fn) {
  CDialog* dialog = dialog_;
  const int id = id_;
  auto call = [&] {
    ControlState* c = dialog->FindControl(id);
    if (c == nullptr) return;
    const int row = fn(*c);
    if (row < 0 && change != RowChange::AllRemoved) return;
    try {
      dialog->RowsChanged(*c, change, row);
    } catch (...) {
      // A row the backend could not show (no memory to lay it out) is not in the list either.
      if (change == RowChange::Inserted) {
        c->rows.Erase(static_cast<std::size_t>(row));
        if (c->selectionMark > row) --c->selectionMark;
      }
      throw;
    }
  };
  // By reference: a load makes millions of these calls, and a copy would be allocated for each.
  dialog->Invoke(std::ref(call));
}

int CListCtrl::InsertItem(int item, const std::string& text) {
  int r = -1;
  ChangeRows(RowChange::Inserted, [&](ControlState& c) {
    if (item < 0) return -1;
    const auto at = std::min(static_cast<std::size_t>(item), c.rows.size());
    c.rows.Insert(at, text);
    if (c.selectionMark >= static_cast<int>(at)) ++c.selectionMark;
    r = static_cast<int>(at);
    return r;
  });
  return r;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const std::string& text) {
  BOOL ok = FALSE;
  ChangeRows(RowChange::TextChanged, [&](ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size()) || subItem < 0) return -1;
    if (subItem >= static_cast<int>(std::max<std::size_t>(c.columns.size(), 1))) return -1;
    c.rows.SetText(static_cast<std::size_t>(item), static_cast<std::size_t>(subItem), text);
    ok = TRUE;
    return item;
  });
  return ok;
}

std::string CListCtrl::GetItemText(int item, int subItem) const {
  std::string r;
  Inspect([&](const ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size()) || subItem < 0) return;
    r = c.rows.Text(static_cast<std::size_t>(item), static_cast<std::size_t>(subItem));
  });
  return r;
}

BOOL CListCtrl::DeleteItem(int item) {
  BOOL ok = FALSE;
  ChangeRows(RowChange::Removed, [&](ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size())) return -1;
    c.rows.Erase(static_cast<std::size_t>(item));
    if (c.selectionMark == item) c.selectionMark = -1;
    else if (c.selectionMark > item) --c.selectionMark;
    ok = TRUE;
    return item;
  });
  return ok;
}

BOOL CListCtrl::DeleteAllItems() {
  ChangeRows(RowChange::AllRemoved, [&](ControlState& c) {
    c.rows.Clear();
    c.selectionMark = -1;
    return -1;
  });
  return TRUE;
}

BOOL CListCtrl::EnsureVisible(int item) {
  BOOL ok = FALSE;
  // The model stays as it is; returning the row is what makes ChangeRows pass the scroll request
  // to the view.
  ChangeRows(RowChange::BroughtIntoView, [&](const ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size())) return -1;
    ok = TRUE;
    return item;
  });
  return ok;
}

int CListCtrl::GetItemCount() const {
  int r = 0;
  Inspect([&](const ControlState& c) { r = static_cast<int>(c.rows.size()); });
  return r;
}

int CListCtrl::GetSelectionMark() const {
  int r = -1;
  Inspect([&](const ControlState& c) { r = c.selectionMark; });
  return r;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  UINT r = 0;
  Inspect([&](const ControlState& c) {
    if (item >= 0 && item < static_cast<int>(c.rows.size())) r = c.rows.State(static_cast<std::size_t>(item)) & mask;
  });
  return r;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  BOOL ok = FALSE;
  Change(ControlAspect::Selection, [&](ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size())) return;
    const bool single = c.tmpl && (c.tmpl->style & kSingleSel);
    // One selected and one focused row at most, as the list keeps it.
    UINT others = 0;
    if ((mask & state & LVIS_SELECTED) && single) others |= LVIS_SELECTED;
    if (mask & state & LVIS_FOCUSED) others |= LVIS_FOCUSED;
    const auto row = static_cast<std::size_t>(item);
    const UINT now = (c.rows.State(row) & ~mask) | (state & mask);
    c.rows.ClearStates(others);
    c.rows.SetState(row, now);
    if (mask & state & LVIS_SELECTED) c.selectionMark = item;
    ok = TRUE;
  });
  return ok;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text) {
  if (items_ == nullptr) return FALSE;
  if (flags & MF_SEPARATOR) {
    // A separator is stored as id 0 with empty text, whatever id and text were passed.
    items_->emplace_back(0, std::string());
  } else {
    items_->emplace_back(id, text);
  }
  return TRUE;
}
