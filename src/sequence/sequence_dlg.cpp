/*
 * Moves one entry's values between the dialog's members and its controls. The caller sets the
 * members before DoModal, the exchange shows them, and on OK the same exchange reads them back
 * before the caller uses them.
 */
#include "sequence/sequence_dlg.h"

#include "res/resource_ids.h"

CSequenceDlg::CSequenceDlg() : CDialogEx(IDD_SEQUENCE, nullptr) {}

CSequenceDlg::~CSequenceDlg() = default;

const MessageMap* CSequenceDlg::GetMessageMap() const {
  using M = MessageMapFor<CSequenceDlg>;
  // Built on the first call and shared by every instance; messages without an entry here fall to
  // the base class map.
  static const MessageMap map{CDialogEx::GetMessageMap(), {M::BnClicked(IDOK, &CSequenceDlg::OnBnClickedOk)}};
  return &map;
}

void CSequenceDlg::DoDataExchange(CDataExchange* pDX) {
  CDialogEx::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_ENTRY_X, m_nX);
  DDX_Text(pDX, IDC_ENTRY_Y, m_nY);
  DDX_Text(pDX, IDC_ENTRY_WAIT, m_nDelay);
  DDX_Text(pDX, IDC_ENTRY_CLICKS, m_nRepeat);
  // The check box is bound twice, here as a control object and below as the value 0 or 1.
  DDX_Control(pDX, IDC_ENTRY_DELAY_ONLY, m_chkDelayOnly);
  DDX_Radio(pDX, IDC_ENTRY_LEFT, m_nRightButton);
  DDX_Check(pDX, IDC_ENTRY_DELAY_ONLY, m_bDelayOnly);
}

void CSequenceDlg::OnBnClickedOk() { CDialogEx::OnOK(); }
