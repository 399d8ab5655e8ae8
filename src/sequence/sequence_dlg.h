// The entry dialog: shows one sequence entry's values and reads them back on "수정". It knows
// nothing of the sequence; the edit command fills it and takes its values. Window thread.
#pragma once
#include "framework/afx.h"

class CSequenceDlg : public CDialogEx {
 public:
  // Owned by the main window, as a dialog without a parent is.
  CSequenceDlg();
  ~CSequenceDlg() override;

  const MessageMap* GetMessageMap() const override;

  UINT m_nX = 0;
  UINT m_nY = 0;
  UINT m_nDelay = 10;  // hundredths of a second
  UINT m_nRepeat = 1;
  CButton m_chkDelayOnly;
  int m_bDelayOnly = 0;    // 1: a pause
  int m_nRightButton = 0;  // 0 left, 1 right

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  // Closes with IDOK only when every number reads; otherwise the message shows and it stays open.
  void OnBnClickedOk();
};
