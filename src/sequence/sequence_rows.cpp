// Sequence entries and the list rows that show them, one row per entry in the same order.
#include <charconv>
#include <new>

#include "sequence/sequence_row.h"
#include "ui/tapora_dlg.h"

std::array<std::string, 5> SequenceRowTexts(const ActionRecord& e) {
  // As "%d" prints the field taken as an int; a load makes millions of these.
  auto number = [](auto v) {
    char text[16];
    return std::string(text, std::to_chars(text, text + sizeof text, static_cast<int>(v)).ptr);
  };
  if (e.delayOnly != 0) return {"-", "-", "-", number(e.time), "-"};
  return {number(e.x), number(e.y), number(e.repeat), number(e.time), e.message == WM_LBUTTONDOWN ? "L" : "R"};
}

void CTaporaDlg::AddSequenceEntry(bool bRight, int delayOnly) {
  UpdateData(TRUE);
  ActionRecord entry;
  entry.x = m_nPickX;
  entry.y = m_nPickY;
  entry.time = m_nEntryDelay;
  entry.message = bRight ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
  entry.delayOnly = delayOnly;
  entry.repeat = m_nEntryRepeat;
  const int index = static_cast<int>(m_sequence.size());
  m_sequence.push_back(entry);
  try {
    InsertSequenceRow(index, entry);
  } catch (const std::bad_alloc&) {
    // The entry goes with what was made of its row: the list keeps agreeing with the entries.
    m_sequence.pop_back();
    m_listSequence.DeleteItem(index);
    throw CMemoryException("메모리가 부족하여 항목을 추가하지 못했습니다.");
  }
}

// InsertItem creates the row with its first text; the other four columns can be set only once the
// row exists.
void CTaporaDlg::InsertSequenceRow(int nIndex, ActionRecord entry) {
  const std::array<std::string, 5> texts = SequenceRowTexts(entry);
  m_listSequence.InsertItem(nIndex, texts[0]);
  for (int col = 1; col < 5; ++col) m_listSequence.SetItemText(nIndex, col, texts[static_cast<std::size_t>(col)]);
}

void CTaporaDlg::FillSequenceList() {
  // Made one by one, the rows reach the screen in one change.
  m_listSequence.SetRedraw(FALSE);
  m_listSequence.DeleteAllItems();
  try {
    for (std::size_t i = 0; i < m_sequence.size(); ++i) InsertSequenceRow(static_cast<int>(i), m_sequence[i]);
    m_listSequence.SetRedraw(TRUE);
  } catch (const std::bad_alloc&) {
    // Rows for some of the entries would disagree with the entries: the list shows none.
    m_listSequence.DeleteAllItems();
    m_listSequence.SetRedraw(TRUE);
    throw;
  }
}

void CTaporaDlg::RefreshSequenceList() {
  try {
    FillSequenceList();
  } catch (const std::bad_alloc&) {
    DropSequenceAndFile();
    throw CMemoryException("메모리가 부족하여 작업 목록을 보여 주지 못했습니다. 파일은 바뀌지 않았습니다.");
  }
}

void CTaporaDlg::DropSequenceAndFile() {
  m_listSequence.DeleteAllItems();
  std::vector<ActionRecord>().swap(m_sequence);
  m_nFileKind = kFileNone;
  // The file still holds what the window lost: no change may be written over it.
  m_strFilePath.clear();
  UpdateData(FALSE);
}
