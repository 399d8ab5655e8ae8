// Stand-ins until the action files arrive; removed when they do.
#include "ui/tapora_dlg.h"

// Collects one text per call, in call order, so the sequence of saves, loads and additions can be
// read afterwards. No file is touched.
std::vector<std::string> g_pendingCalls;

void CTaporaDlg::SaveActionFile(int bSequence) { g_pendingCalls.push_back(bSequence ? "save 1" : "save 0"); }
void CTaporaDlg::LoadActionFile() { g_pendingCalls.push_back("load"); }
void CTaporaDlg::OnBnClickedBrowse() { g_pendingCalls.push_back("browse"); }
// The second argument is ignored: the entry keeps the record's defaults for delayOnly, time and
// repeat, and no list row is inserted.
void CTaporaDlg::AddSequenceEntry(bool rightButton, int) {
  ActionRecord r;
  r.x = m_nPickX;
  r.y = m_nPickY;
  r.message = rightButton ? 516 : 513;
  m_sequence.push_back(r);
  g_pendingCalls.push_back(rightButton ? "add right" : "add left");
}
