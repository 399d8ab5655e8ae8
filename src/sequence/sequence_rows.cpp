// Sequence entries and the list rows that show them, one row per entry in the same order.
#include "sequence/sequence_row.h"
#include "ui/tapora_dlg.h"

// A row depends on the entry alone. Any nonzero delayOnly makes it a pause, which shows just its
// time, and any message other than WM_LBUTTONDOWN shows as "R".
std::array<std::string, 5> SequenceRowTexts(const ActionRecord& e) {
  auto number = [](auto v) { return FormatString("%d", static_cast<int>(v)); };
  if (e.delayOnly != 0) return {"-", "-", "-", number(e.time), "-"};
  return {number(e.x), number(e.y), number(e.repeat), number(e.time), e.message == WM_LBUTTONDOWN ? "L" : "R"};
}

// Fetches the controls first, so the entry takes the delay and repeat count as they stand in the
// window now. The caller saves the file afterwards.
void CTaporaDlg::AddSequenceEntry(bool bRight, int delayOnly) {
  UpdateData(TRUE);
  ActionRecord entry;
  entry.x = m_nPickX;
  entry.y = m_nPickY;
  entry.time = m_nEntryDelay;
  entry.message = bRight ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
  entry.delayOnly = delayOnly;
  entry.repeat = m_nEntryRepeat;
  // Taken before the push, the old size is the new entry's index and therefore its row number.
  const int index = static_cast<int>(m_sequence.size());
  m_sequence.push_back(entry);
  InsertSequenceRow(index, entry);
}

// InsertItem creates the row with its first text; the other four columns can be set only once the
// row exists.
void CTaporaDlg::InsertSequenceRow(int nIndex, ActionRecord entry) {
  const std::array<std::string, 5> texts = SequenceRowTexts(entry);
  m_listSequence.InsertItem(nIndex, texts[0]);
  for (int col = 1; col < 5; ++col) m_listSequence.SetItemText(nIndex, col, texts[static_cast<std::size_t>(col)]);
}

// Rebuilding drops the selection, so a caller that needs it, such as MoveEntry, sets it again
// afterwards.
void CTaporaDlg::RefreshSequenceList() {
  m_listSequence.DeleteAllItems();
  for (std::size_t i = 0; i < m_sequence.size(); ++i) InsertSequenceRow(static_cast<int>(i), m_sequence[i]);
}
