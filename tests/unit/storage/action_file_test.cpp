// The action file: its bytes, what the loader makes of short and broken files, and the Browse
// command with the load and save of the main window, including their failures.
#include <chrono>

#include "framework/file.h"
#include "sequence/sequence_row.h"
#include "storage/action_file.h"
#include "storage/file_fixture.h"
#include "support/main_window_test.h"

namespace {

// A press, a release and a key, so that both meanings of x are covered: a position and a key code.
const std::vector<ActionRecord> kRecords = {
    {100, 200, 0, WM_LBUTTONDOWN, 0, 1}, {100, 200, 35, WM_LBUTTONUP, 0, 1}, {0x41, 0, 1200, WM_KEYDOWN, 0, 1}};

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one.
ActionFileContent ReadFile(const std::string& path) {
  CFile file;
  EXPECT_TRUE(file.Open(path, CFile::modeRead));
  return ReadActionFile(file);
}

// Fixes the format to the byte: 8 bytes of header, then 24 for each record in six fields of 4.
TEST(ActionFileTest, WritesTheHeaderAndEachRecordLittleEndian) {
  TempFolder dir;
  {
    CFile file;
    ASSERT_TRUE(file.Open(dir / "a.tpr", CFile::modeCreate | CFile::modeWrite | CFile::modeReplace));
    // The values make the byte order visible: 0x01020304 must be written as 04 03 02 01, and -1 as
    // four ff bytes.
    WriteActionFile(file, kActionFileSequence, {{-1, 7, 0x01020304, WM_RBUTTONDOWN, 1, 3}});
    file.Close();
  }
  // The lengths are given because the text contains zero bytes, at which a plain string literal
  // would end.
  const std::string expected = std::string("tprs\x01\0\0\0", 8) + std::string("\xff\xff\xff\xff\x07\0\0\0\x04\x03\x02\x01", 12) +
                               std::string("\x04\x02\0\0\x01\0\0\0\x03\0\0\0", 12);
  EXPECT_EQ(ReadBytes(dir / "a.tpr"), expected);
}

// The count in the header is an upper limit and not a promise: loading stops at the count or at
// the last whole record, whichever comes first. A file is invalid when its 8 header bytes are
// incomplete or its first four are not exactly a known kind.
TEST(ActionFileTest, ShortBrokenAndOverpromisingFilesLoadOnlyWhatTheyHold) {
  TempFolder dir;
  const std::string two = RecordBytes(kRecords[0]) + RecordBytes(kRecords[1]);
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
    std::size_t records;
  } cases[] = {
      {"empty", "", false, 0},
      {"header of 4 bytes", "tprr", false, 0},
      {"ends inside the count", std::string("tprr\x01\0", 6), false, 0},
      {"upper-case magic", "TPRr" + Le32(0), false, 0},
      {"other kind byte", "tprx" + Le32(0), false, 0},
      {"empty recording", ActionFileBytes('r', 0, {}), true, 0},
      {"two and a half records of three", ActionFileBytes('r', 3, {}) + two + RecordBytes(kRecords[2]).substr(0, 12), true, 2},
      {"fewer records than data", ActionFileBytes('s', 1, {}) + two, true, 1},
      {"12 bytes claiming 4 billion records", ActionFileBytes('r', 0xFFFFFFFFu, {}) + "abcd", true, 0},
  };
  for (const auto& c : cases) {
    WriteBytes(dir / "f.tpr", c.bytes);
    const ActionFileContent got = ReadFile(dir / "f.tpr");
    EXPECT_EQ(got.valid, c.valid) << c.what;
    EXPECT_EQ(got.records.size(), c.records) << c.what;
    // Two records are the most that a case here holds. Reserving by the claimed 4 billion would
    // ask for some 100 GB before reading anything.
    EXPECT_LE(got.records.capacity(), 2u) << c.what << ": sized from the data, never from the count";
  }
  // The records that were complete must also have the right contents, not just the right number.
  WriteBytes(dir / "f.tpr", ActionFileBytes('r', 3, {}) + two);
  EXPECT_EQ(ReadFile(dir / "f.tpr").records, (std::vector<ActionRecord>{kRecords[0], kRecords[1]}));
}

TEST(SequenceRowTest, RowTextsOfClicksAndPauses) {
  // The columns are x, y, count, delay and button. Delay and count are shown as signed numbers, so
  // large ones turn negative: 3000000000 - 4294967296 = -1294967296.
  const struct {
    ActionRecord entry;
    std::array<std::string, 5> texts;
  } cases[] = {
      {{10, -20, 100, WM_LBUTTONDOWN, 0, 2}, {"10", "-20", "2", "100", "L"}},
      {{10, 20, 100, WM_RBUTTONDOWN, 0, 1}, {"10", "20", "1", "100", "R"}},
      {{10, 20, 7, WM_LBUTTONDOWN, 1, 5}, {"-", "-", "-", "7", "-"}},
      {{1, 2, 3, WM_KEYDOWN, 0, 1}, {"1", "2", "1", "3", "R"}},  // neither button: "R"
      {{0, 0, 3000000000u, WM_LBUTTONDOWN, 0, 2147483648u}, {"0", "0", "-2147483648", "-1294967296", "L"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SequenceRowTexts(c.entry), c.texts);
}

class BrowseTest : public MainWindowTest {
 protected:
  TempFolder dir;

  static std::vector<std::vector<std::string>> Rows(Window& w) { return w.Rows(IDC_SEQUENCE_LIST); }
  // Chooses path in the chooser that Browse opens.
  static void Browse(Window& w, const std::string& path) {
    windows().ChooseNextFile(path);
    w.Click(IDC_BROWSE);
  }
};

TEST_F(BrowseTest, ARecordingFileLoadsWithItsCountAndTheRecordingMode) {
  WriteBytes(dir / "rec.tpr", ActionFileBytes('r', 3, kRecords));
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Browse(w, dir / "rec.tpr");
    // Stops the test here if no dialog was opened, since the next line reads the first one.
    ASSERT_EQ(windows().FileDialogs().size(), 1u);
    const auto& request = windows().FileDialogs()[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.defaultExtension, "tpr");
    EXPECT_EQ(request.initialName, "");
    EXPECT_EQ(request.filter, "TPR (*.tpr)|*.tpr|All (*.*)|*.*||");
    EXPECT_EQ(dlg.m_recording, kRecords);
    EXPECT_EQ(w.Text(IDC_STATUS), "3 개");
    EXPECT_EQ(w.Text(IDC_FILE_PATH), dir / "rec.tpr");
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE));
    EXPECT_EQ(dlg.m_nFileKind, kFileRecording);
    EXPECT_TRUE(Rows(w).empty());
    // Saved again unchanged, it is the same bytes.
    dlg.SaveActionFile(0);
  });
  // Read after the window has closed: loading and saving again must give back the same bytes.
  EXPECT_EQ(ReadBytes(dir / "rec.tpr"), ActionFileBytes('r', 3, kRecords));
}

TEST_F(BrowseTest, ASequenceFileShowsOneRowPerEntryWithNoneSelected) {
  const std::vector<ActionRecord> entries = {{5, 6, 100, WM_LBUTTONDOWN, 0, 2}, {7, 8, 50, WM_LBUTTONDOWN, 1, 9},
                                             {9, 10, 20, WM_RBUTTONDOWN, 0, 1}};
  WriteBytes(dir / "seq.tpr", ActionFileBytes('s', 3, entries));
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // Left over from earlier work, to show that loading a sequence clears the recording as well.
    dlg.m_recording = kRecords;
    Browse(w, dir / "seq.tpr");
    EXPECT_EQ(dlg.m_sequence, entries);
    EXPECT_TRUE(dlg.m_recording.empty());
    // The pause shows nothing but its delay, although 7, 8 and 9 are still in the entry.
    EXPECT_EQ(Rows(w), (std::vector<std::vector<std::string>>{
                           {"5", "6", "2", "100", "L"}, {"-", "-", "-", "50", "-"}, {"9", "10", "1", "20", "R"}}));
    EXPECT_EQ(w.Text(IDC_STATUS), "0 개");
    EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
    EXPECT_EQ(w.Control(IDC_SEQUENCE_LIST).selectionMark, -1);

    // A pause keeps the values it was made with through a save and a load.
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    // Rebuilds the rows from the entries: still three and not six, and the selection just made is
    // gone.
    dlg.RefreshSequenceList();
    EXPECT_EQ(Rows(w).size(), 3u);
    EXPECT_EQ(w.Control(IDC_SEQUENCE_LIST).selectionMark, -1);
    EXPECT_EQ(dlg.m_listSequence.GetItemState(1, LVIS_SELECTED), 0u);
    // The argument picks the list to write, 1 for the sequence and 0 for the recording. The
    // pause's hidden values must come out again in the bytes compared below.
    dlg.SaveActionFile(1);
  });
  EXPECT_EQ(ReadBytes(dir / "seq.tpr"), ActionFileBytes('s', 3, entries));
}

TEST_F(BrowseTest, ANewNameMakesAnEmptyPrivateFileAndKeepsTheModeAndKind) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // Set by hand so that the test can tell a kept kind from one reset by opening a new file.
    dlg.m_nFileKind = kFileSequence;
    dlg.m_sequence = kRecords;
    dlg.RefreshSequenceList();
    Browse(w, dir / "new.tpr");
    EXPECT_TRUE(dlg.m_sequence.empty());
    EXPECT_TRUE(Rows(w).empty());
    EXPECT_EQ(w.Text(IDC_STATUS), "0 개");
    // An empty file names no kind, so there is no mode to switch to and the first one stays.
    EXPECT_TRUE(w.Checked(IDC_CLICK_MODE));
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
  });
  // The file is created at once but stays at zero bytes until something is saved.
  EXPECT_EQ(ReadBytes(dir / "new.tpr"), "");
  EXPECT_EQ(ModeOf(dir / "new.tpr"), 0600u);
}

TEST_F(BrowseTest, ACancelledChooserChangesNothingAndShowsTheMembers) {
  WriteBytes(dir / "rec.tpr", ActionFileBytes('r', 3, kRecords));
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Browse(w, dir / "rec.tpr");
    // The control says 55 and the member will say 70. Browse reads the controls first, so the
    // member becomes 55 and the write at the end shows 55; without that read it would show 70.
    w.SetText(IDC_REPEAT_GAP, "55");
    dlg.m_nRepeatGap = 70;  // shown again only by the write at the end
    windows().CancelNextFile();
    w.Click(IDC_BROWSE);
    EXPECT_EQ(dlg.m_strFilePath, dir / "rec.tpr");
    EXPECT_EQ(dlg.m_recording, kRecords);
    EXPECT_EQ(w.Text(IDC_REPEAT_GAP), "55") << "the read before the chooser took the control's value";
  });
}

TEST_F(BrowseTest, WhileBusyOnlyTheBusyMessageShows) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    dlg.m_bPicking = 1;
    Answer(IDOK);
    w.Click(IDC_BROWSE);
    EXPECT_EQ(LastBox().text, "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.");
    EXPECT_TRUE(windows().FileDialogs().empty());
    dlg.m_bPicking = 0;
  });
}

TEST_F(BrowseTest, AFileThatCannotBeReadLeavesEverythingAsBeforeAndTheWindowGoesOn) {
  const std::vector<ActionRecord> entries = {{5, 6, 100, WM_LBUTTONDOWN, 0, 2}};
  WriteBytes(dir / "seq.tpr", ActionFileBytes('s', 1, entries));
  // Three ways to fail: a folder that is missing, a folder with the name of a file, and a file
  // without read permission.
  std::filesystem::create_directory(dir / "folder.tpr");
  WriteBytes(dir / "secret.tpr", ActionFileBytes('r', 0, {}));
  // Write permission alone: the file exists and its contents are valid, but it cannot be opened
  // for reading.
  chmod((dir / "secret.tpr").c_str(), 0200);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Browse(w, dir / "seq.tpr");
    // Gives both lists something to lose, so a load that cleared them before the file was open
    // would be noticed.
    dlg.m_recording = kRecords;  // as if just recorded
    for (const std::string& bad : {dir / "missing/a.tpr", dir / "folder.tpr", dir / "secret.tpr"}) {
      Answer(IDOK);
      Browse(w, bad);
      EXPECT_NE(LastBox().text.find(bad), std::string::npos) << LastBox().text;
      EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
      // The path goes back to the last good file, so a later save cannot go to the one that
      // failed.
      EXPECT_EQ(dlg.m_strFilePath, dir / "seq.tpr");
      EXPECT_EQ(w.Text(IDC_FILE_PATH), dir / "seq.tpr");
      EXPECT_EQ(dlg.m_sequence, entries);
      EXPECT_EQ(dlg.m_recording, kRecords);
      EXPECT_EQ(Rows(w).size(), 1u);
      EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
      EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
    }
    EXPECT_EQ(BoxCount(), 3u) << "one message per failure";
    // The next command works as usual.
    Browse(w, dir / "seq.tpr");
    EXPECT_EQ(Rows(w).size(), 1u);
  });
  // The failed attempt did not create the folder either.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(BrowseTest, ASaveThatFailsKeepsTheListsAndTheOldFile) {
  const std::vector<ActionRecord> entries = {{5, 6, 100, WM_LBUTTONDOWN, 0, 2}};
  const std::string old = ActionFileBytes('s', 1, entries);
  WriteBytes(dir / "seq.tpr", old);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Browse(w, dir / "seq.tpr");
    // Made read-only after the load, so opening it for writing fails while its old contents stay.
    chmod((dir / "seq.tpr").c_str(), 0444);
    dlg.m_nPickX = 40;
    dlg.m_nPickY = 50;
    // Adds a right click at the picked position, not a pause, with the window's delay of 100 and
    // count of 1.
    dlg.AddSequenceEntry(true, 0);
    // Called directly, so the exception reaches the test; when a command saves, the person sees a
    // message box instead.
    EXPECT_THROW(dlg.SaveActionFile(1), CFileException);
    // The new entry stays in the list and in the rows, so the work is not lost and can be saved
    // elsewhere.
    EXPECT_EQ(dlg.m_sequence.size(), 2u);
    EXPECT_EQ(dlg.m_sequence[1], (ActionRecord{40, 50, 100, WM_RBUTTONDOWN, 0, 1}));
    EXPECT_EQ(Rows(w).back(), (std::vector<std::string>{"40", "50", "1", "100", "R"}));
  });
  // The failure comes before the old contents are touched, so the file still holds its one entry.
  EXPECT_EQ(ReadBytes(dir / "seq.tpr"), old);
}

}  // namespace
