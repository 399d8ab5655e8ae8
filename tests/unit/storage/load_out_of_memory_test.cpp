// A load, or a rebuild of the rows, that runs out of memory: the message, what the window shows
// afterwards (entries and rows that agree), and that no file is written because of it.
#include <algorithm>
#include <string>
#include <vector>

#include "sequence/sequence_row.h"
#include "storage/failing_allocations.h"
#include "storage/file_fixture.h"
#include "support/main_window_test.h"

namespace {

// Allocations at least this large fail: the records of a file and the storage of the list's rows
// grow past it; the window's small ones and the message box stay below.
constexpr std::size_t kLarge = 64 * 1024;
constexpr int kEntries = 20000;

std::vector<ActionRecord> Entries(int n, int seed) {
  std::vector<ActionRecord> entries;
  for (int i = 0; i < n; ++i)
    entries.push_back(ActionRecord{i % 1920, seed + i % 1080, static_cast<UINT>(10 + i % 90),
                                   i % 2 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, i % 9 == 0, static_cast<UINT>(1 + i % 4)});
  return entries;
}

std::vector<std::vector<std::string>> RowsOf(const std::vector<ActionRecord>& entries) {
  std::vector<std::vector<std::string>> rows;
  for (const ActionRecord& e : entries) {
    const auto texts = SequenceRowTexts(e);
    rows.emplace_back(texts.begin(), texts.end());
  }
  return rows;
}

class LoadOutOfMemoryTest : public MainWindowTest {
 protected:
  TempFolder dir;

  static void Browse(Window& w, const std::string& path) {
    windows().ChooseNextFile(path);
    w.Click(IDC_BROWSE);
  }
  static std::string LoadMessage(const std::string& path) { return "메모리가 부족하여 파일을 불러오지 못했습니다: " + path; }
};

// Whichever large allocation of the load fails, the window shows the entries of the file it had,
// with their rows, and the next change is saved to that file, never to the one that failed.
TEST_F(LoadOutOfMemoryTest, WhereverTheLoadRunsOutTheOldFileAndItsRowsStay) {
  const std::vector<ActionRecord> small = Entries(3, 500), big = Entries(kEntries, 0);
  const std::string smallPath = dir / "small.tpr", bigPath = dir / "big.tpr";
  WriteBytes(smallPath, ActionFileBytes('s', 3, small));
  const std::string bigBytes = ActionFileBytes('s', kEntries, big);
  WriteBytes(bigPath, bigBytes);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // How many large allocations a load of the big file makes: each is made to fail in turn.
    failing_allocations::Arm(kLarge, 0, false);
    Browse(w, bigPath);
    const int large = failing_allocations::Disarm();
    ASSERT_GE(large, 3) << "the records and the rows' storage each allocate past kLarge";
    ASSERT_EQ(w.Rows(IDC_SEQUENCE_LIST).size(), static_cast<std::size_t>(kEntries));

    Browse(w, smallPath);
    for (int nth = 1; nth <= large; ++nth) {
      SCOPED_TRACE("large allocation " + std::to_string(nth) + " of " + std::to_string(large) + " fails");
      const std::size_t boxes = BoxCount();
      Answer(IDOK);
      failing_allocations::Arm(kLarge, nth, false);
      Browse(w, bigPath);
      failing_allocations::Disarm();
      ASSERT_EQ(BoxCount(), boxes + 1);
      EXPECT_EQ(LastBox().text, LoadMessage(bigPath));
      EXPECT_EQ(LastBox().type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
      EXPECT_EQ(dlg.m_sequence, small);
      EXPECT_EQ(w.Rows(IDC_SEQUENCE_LIST), RowsOf(small));
      EXPECT_EQ(dlg.m_strFilePath, smallPath);
      EXPECT_EQ(w.Text(IDC_FILE_PATH), smallPath);
      EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
      EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
    }

    w.Click(IDC_ADD_DELAY);
    ASSERT_EQ(dlg.m_sequence.size(), 4u);
    EXPECT_EQ(ReadBytes(smallPath), ActionFileBytes('s', 4, dlg.m_sequence));
    EXPECT_EQ(ReadBytes(bigPath), bigBytes);
    // With memory back, the same file loads.
    Browse(w, bigPath);
    EXPECT_EQ(dlg.m_sequence, big);
    EXPECT_EQ(w.Rows(IDC_SEQUENCE_LIST).size(), static_cast<std::size_t>(kEntries));
  });
  EXPECT_EQ(ReadBytes(bigPath), bigBytes);
}

// A pause added to a long sequence, whichever of its large allocations fails: the rows agree with
// the entries, and the file is left as it was (a save that fails keeps the old file, as ever).
TEST_F(LoadOutOfMemoryTest, AnEntryThatMemoryDoesNotSufficeForIsNotAdded) {
  const std::string path = dir / "seq.tpr";
  // As many as the rows' storage holds before it grows again.
  constexpr int kFull = 32768;
  const std::string original = ActionFileBytes('s', kFull, Entries(kFull, 0));
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // Each try starts from the file as it was, just loaded.
    auto loadAfresh = [&] {
      WriteBytes(path, original);
      Browse(w, path);
    };
    loadAfresh();
    failing_allocations::Arm(kLarge, 0, false);
    w.Click(IDC_ADD_DELAY);
    const int large = failing_allocations::Disarm();
    ASSERT_GE(large, 3) << "the entries' growth, the rows' growth and the save's buffer";
    std::vector<std::string> messages;
    for (int nth = 1; nth <= large; ++nth) {
      SCOPED_TRACE("large allocation " + std::to_string(nth) + " of " + std::to_string(large) + " fails");
      loadAfresh();
      const std::vector<ActionRecord> before = dlg.m_sequence;
      const std::size_t boxes = BoxCount();
      Answer(IDOK);
      failing_allocations::Arm(kLarge, nth, false);
      w.Click(IDC_ADD_DELAY);
      failing_allocations::Disarm();
      ASSERT_EQ(BoxCount(), boxes + 1);
      messages.push_back(LastBox().text);
      EXPECT_EQ(w.Rows(IDC_SEQUENCE_LIST), RowsOf(dlg.m_sequence));
      // Either the pause is not there, or it is and only its save failed (which keeps the old file).
      ASSERT_LE(dlg.m_sequence.size(), before.size() + 1);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), dlg.m_sequence.begin()));
      EXPECT_EQ(ReadBytes(path), original);
    }
    EXPECT_NE(std::find(messages.begin(), messages.end(), "메모리가 부족하여 항목을 추가하지 못했습니다."), messages.end());
  });
}

// Memory that stays exhausted: the old rows cannot be made again either, after a load or after a
// move that rebuilds them. The window keeps no entries, no rows and no file, so that no change can
// be written over a file with what the window lost; the next change asks for a file.
TEST_F(LoadOutOfMemoryTest, WhenEvenTheOldRowsCannotBeMadeTheWindowKeepsNoFile) {
  const std::vector<ActionRecord> a = Entries(kEntries, 0), b = Entries(kEntries, 7);
  const std::string aPath = dir / "a.tpr", bPath = dir / "b.tpr";
  const std::string aBytes = ActionFileBytes('s', kEntries, a), bBytes = ActionFileBytes('s', kEntries, b);
  WriteBytes(aPath, aBytes);
  WriteBytes(bPath, bBytes);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    auto expectNothingKept = [&] {
      EXPECT_TRUE(dlg.m_sequence.empty());
      EXPECT_TRUE(w.Rows(IDC_SEQUENCE_LIST).empty());
      EXPECT_EQ(dlg.m_strFilePath, "");
      EXPECT_EQ(w.Text(IDC_FILE_PATH), "");
      EXPECT_EQ(dlg.m_nFileKind, kFileNone);
      // The next change asks for a file first.
      const std::size_t choosers = windows().FileDialogs().size();
      windows().CancelNextFile();
      w.Click(IDC_ADD_DELAY);
      EXPECT_EQ(windows().FileDialogs().size(), choosers + 1);
      EXPECT_TRUE(dlg.m_sequence.empty());
    };
    Browse(w, aPath);
    Answer(IDOK);
    failing_allocations::Arm(kLarge, 2, true);  // b's records fit; nothing large after them does
    Browse(w, bPath);
    failing_allocations::Disarm();
    EXPECT_EQ(LastBox().text, LoadMessage(bPath) + "\n전에 보이던 작업 목록도 다시 보여 주지 못해 비웠습니다. 파일은 바뀌지 않았습니다.");
    expectNothingKept();

    Browse(w, aPath);
    w.SelectRow(IDC_SEQUENCE_LIST, 5);
    Answer(IDOK);
    failing_allocations::Arm(kLarge, 1, true);
    w.Click(IDC_MOVE_DOWN);
    failing_allocations::Disarm();
    EXPECT_EQ(LastBox().text, "메모리가 부족하여 작업 목록을 보여 주지 못했습니다. 파일은 바뀌지 않았습니다.");
    EXPECT_EQ(LastBox().type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    expectNothingKept();
  });
  EXPECT_EQ(ReadBytes(aPath), aBytes);
  EXPECT_EQ(ReadBytes(bPath), bBytes);
}

}  // namespace
