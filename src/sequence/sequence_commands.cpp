// The commands of group D that change the sequence: add a pause, edit, delete one, delete all,
// move up and move down. Each one saves the whole action file after its change. Window thread.
#include <utility>

#include "sequence/sequence_dlg.h"
#include "ui/tapora_dlg.h"

int CTaporaDlg::SelectedEntry() const {
  // The mark alone could name a row the person no longer sees selected.
  const int mark = m_listSequence.GetSelectionMark();
  if (mark < 0 || mark >= static_cast<int>(m_sequence.size())) return -1;
  if (m_listSequence.GetItemState(mark, LVIS_SELECTED) == 0) return -1;
  return mark;
}

void CTaporaDlg::OnBnClickedAddDelay() {
  if (IsBusy()) return;
  if (!ConfirmRecordingFileBecomesSequence()) return;
  // A pause could not be saved anywhere: the file is chosen first, and the button pressed again.
  if (m_strFilePath.empty()) {
    OnBnClickedBrowse();
    return;
  }
  AddSequenceEntry(false, 1);
  SaveActionFile(1);
}

void CTaporaDlg::OnBnClickedEditEntry() {
  if (IsBusy()) return;
  const int index = SelectedEntry();
  if (index < 0) return;
  const ActionRecord& entry = m_sequence[static_cast<std::size_t>(index)];
  CSequenceDlg dlg;
  // A file may hold any nonzero value for a pause; the box shows what the row and playback make of it.
  const int shownDelayOnly = entry.delayOnly != 0 ? 1 : 0;
  dlg.m_bDelayOnly = shownDelayOnly;
  dlg.m_nDelay = entry.time;
  if (entry.delayOnly == 0) {
    dlg.m_nX = static_cast<UINT>(entry.x);
    dlg.m_nY = static_cast<UINT>(entry.y);
    dlg.m_nRepeat = entry.repeat;
    dlg.m_nRightButton = entry.message == WM_LBUTTONDOWN ? 0 : 1;
  }
  if (dlg.DoModal() != IDOK) return;

  ActionRecord& changed = m_sequence[static_cast<std::size_t>(index)];
  // A box left as it was keeps the stored flag, whatever nonzero value a file gave a pause.
  if (dlg.m_bDelayOnly != shownDelayOnly) changed.delayOnly = dlg.m_bDelayOnly;
  changed.time = dlg.m_nDelay;
  if (dlg.m_bDelayOnly == 0) {
    // A pause keeps its old position, count and button in the record.
    changed.repeat = dlg.m_nRepeat;
    changed.message = dlg.m_nRightButton != 0 ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    changed.x = static_cast<std::int32_t>(dlg.m_nX);
    changed.y = static_cast<std::int32_t>(dlg.m_nY);
  }
  RefreshSequenceList();
  SaveActionFile(1);
}

void CTaporaDlg::OnBnClickedDeleteEntry() {
  if (IsBusy()) return;
  const int index = SelectedEntry();
  if (index < 0) return;
  m_sequence.erase(m_sequence.begin() + index);
  m_listSequence.DeleteItem(index);  // the rows after it move up with their entries
  SaveActionFile(1);
}

void CTaporaDlg::OnBnClickedDeleteAll() {
  if (IsBusy()) return;
  if (m_sequence.empty()) {
    AfxMessageBox("삭제할 내용이 없습니다.", MB_OK);
    return;
  }
  if (MessageBox("파일의 모든 내용이 삭제 됩니다.", "주의1!", MB_YESNO) != IDYES) return;
  m_listSequence.DeleteAllItems();
  m_sequence.clear();
  SaveActionFile(1);
}

void CTaporaDlg::OnBnClickedMoveUp() {
  if (IsBusy()) return;
  const int index = SelectedEntry();
  if (index <= 0) return;
  MoveEntry(index, index - 1);
}

void CTaporaDlg::OnBnClickedMoveDown() {
  if (IsBusy()) return;
  const int index = SelectedEntry();
  if (index < 0 || index + 1 >= static_cast<int>(m_sequence.size())) return;
  MoveEntry(index, index + 1);
}

void CTaporaDlg::MoveEntry(int from, int to) {
  std::swap(m_sequence[static_cast<std::size_t>(from)], m_sequence[static_cast<std::size_t>(to)]);
  RefreshSequenceList();
  SaveActionFile(1);
  // Pressing the button again moves the same entry one place further.
  m_listSequence.SetItemState(to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // The rebuilt list starts at its top: the person keeps the moved row in sight.
  m_listSequence.EnsureVisible(to);
  m_listSequence.SetFocus();
}
