// The rules of the interval, mode, repeat, button and click-type controls.
#include <algorithm>
#include <cstdint>

#include "ui/tapora_dlg.h"

// An interval of zero is refused: with both fields at 0 the seconds become 1. The value is written
// back only when it was corrected, so ordinary typing is not disturbed.
void CTaporaDlg::OnEnChangeSeconds() {
  UpdateData(TRUE);
  if (m_nHundredths == 0 && m_nSeconds == 0) {
    m_nSeconds = 1;
    UpdateData(FALSE);
  }
}

void CTaporaDlg::OnEnChangeHundredths() {
  UpdateData(TRUE);
  // Hundredths do not carry into seconds: 250 becomes 99, not 2 seconds and 50.
  if (m_nHundredths > 99) {
    m_nHundredths = 99;
    UpdateData(FALSE);
    return;
  }
  if (m_nHundredths == 0 && m_nSeconds == 0) {
    m_nHundredths = 1;
    UpdateData(FALSE);
  }
}

// The up-downs keep their default range, whose top is 0: the up arrow proposes -1, so the proposed
// change is subtracted.
void CTaporaDlg::OnDeltaposSeconds(NMHDR* pNMHDR, LRESULT* pResult) {
  const int d = reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta;
  *pResult = 0;
  UpdateData(TRUE);
  if (d > 0 && m_nSeconds == 0) return;
  // Signed 64-bit arithmetic lets the result fall below zero before it is clamped: 3 seconds with
  // a delta of -1 gives 4, with a delta of 5 gives -2 and so 0.
  const std::int64_t next = static_cast<std::int64_t>(m_nSeconds) - d;
  m_nSeconds = static_cast<UINT>(std::clamp<std::int64_t>(next, 0, 4294967295LL));
  UpdateData(FALSE);
}

void CTaporaDlg::OnDeltaposHundredths(NMHDR* pNMHDR, LRESULT* pResult) {
  const int d = reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta;
  *pResult = 0;
  UpdateData(TRUE);
  // At either end a step further outward is dropped; the field does not wrap from 99 to 0 or
  // borrow from the seconds.
  if ((d > 0 && m_nHundredths == 0) || (d < 0 && m_nHundredths == 99)) return;
  const std::int64_t next = static_cast<std::int64_t>(m_nHundredths) - d;
  m_nHundredths = static_cast<UINT>(std::clamp<std::int64_t>(next, 0, 99));
  UpdateData(FALSE);
}

void CTaporaDlg::OnCbnSelchangePreset() {
  const int i = m_comboPreset.GetCurSel();
  // GetCurSel gives -1 when nothing is selected.
  if (i < 0 || i >= static_cast<int>(m_presets.size())) return;
  const std::uint32_t ms = m_presets[static_cast<std::size_t>(i)].ms;
  m_nSeconds = ms / 1000;
  // Milliseconds are cut to whole hundredths: 1234 ms becomes 1 second and 23 hundredths.
  m_nHundredths = (ms % 1000) / 10;
  UpdateData(FALSE);
}

void CTaporaDlg::OnBnClickedClickMode() {
  UpdateData(TRUE);
  // Modes 0 and 1 always repeat until stopped.
  m_chkRepeat.SetCheck(BST_CHECKED);
}

// Reads the chosen mode and, unlike the click modes' handler, leaves the repeat box as the person
// set it.
void CTaporaDlg::OnBnClickedPlayMode() { UpdateData(TRUE); }

void CTaporaDlg::OnBnClickedRepeat() {
  UpdateData(TRUE);
  // Clearing the box in mode 0 or 1 is undone at once; the mode was refreshed by the line above.
  if (m_nMode <= kModeFixedClick) m_chkRepeat.SetCheck(BST_CHECKED);
}

void CTaporaDlg::OnCbnSelchangeButton() { m_nButton = m_comboButton.GetCurSel(); }

void CTaporaDlg::OnCbnSelchangeClickType() { m_nClickType = m_comboClickType.GetCurSel(); }
