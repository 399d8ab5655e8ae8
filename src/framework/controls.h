// Wrappers of the control kinds the templates use. Any thread (see CWnd).
#pragma once
#include <string>

#include "framework/wnd.h"

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
  void SetBitmap(HBITMAP bitmap);
};

class CStatic : public CWnd {};

class CEdit : public CWnd {};

class CComboBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  int GetCurSel() const;
  // Selecting by program sends no selection-change notification. Returns the index or -1.
  int SetCurSel(int index);
  std::string GetLBText(int index) const;
  void ResetContent();
};

class CSpinButtonCtrl : public CWnd {};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
  BOOL SetColumnWidth(int col, int width);
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const;
  int InsertItem(int item, const std::string& text);
  BOOL SetItemText(int item, int subItem, const std::string& text);
  std::string GetItemText(int item, int subItem) const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  int GetSelectionMark() const;
  UINT GetItemState(int item, UINT mask) const;
  // Like the list view it stands for, never scrolls: the row may stay out of view.
  BOOL SetItemState(int item, UINT state, UINT mask);
  // Scrolls the list until the row is wholly in view.
  BOOL EnsureVisible(int item);

 private:
  // Runs fn on the list's state; fn returns the row it changed, or -1 for none.
  template <class Fn>
  void ChangeRows(RowChange change, Fn&& fn);
};

class CMenu {
 public:
  explicit CMenu(std::vector<std::pair<UINT, std::string>>* items) : items_(items) {}
  BOOL AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});

 private:
  std::vector<std::pair<UINT, std::string>>* items_;
};
