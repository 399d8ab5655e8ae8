// The commands of group D that edit the sequence, and the entry dialog they use: what each does to
// the entries, the rows, the selection and the file, and what each refuses.
#include <array>
#include <filesystem>
#include <functional>

#include "engine/input_synthesis.h"
#include "platform/hotkeys.h"
#include "res/resources.h"
#include "sequence/sequence_dlg.h"
#include "sequence/sequence_row.h"
#include "storage/file_fixture.h"
#include "support/main_window_test.h"

namespace {

// Compared in full with the box text, like the number message below.
constexpr const char* kBusy = "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.";
constexpr const char* kNotANumber = "양의 정수를 입력하십시오.";
// Written over the file after a load: still there afterwards, the command saved nothing.
constexpr const char* kUntouched = "untouched";

// The values are x, y, delay, message, pause flag and repeat count. The delay counts in steps of
// 10 ms when played, so the 100 here is one second.
const ActionRecord kA{10, 20, 100, WM_LBUTTONDOWN, 0, 1};
const ActionRecord kB{30, 40, 50, WM_RBUTTONDOWN, 0, 2};
// A pause that still carries a position and a count. The list shows dashes for them, so 7, 8 and 9
// reveal whether hidden values survive an edit.
const ActionRecord kPause{7, 8, 25, WM_LBUTTONDOWN, 1, 9};
const ActionRecord kPauseFlag2{7, 8, 25, WM_LBUTTONDOWN, 2, 9};
// Covers the edges of the ranges: a negative x and a delay of 0.
const ActionRecord kD{-5, 60, 0, WM_LBUTTONDOWN, 0, 3};

class SequenceEditingTest : public MainWindowTest {
 protected:
  // Declared before file, which is built from it.
  TempFolder dir;
  std::string file = dir / "seq.tpr";

  // Loads a sequence file holding entries with Browse, as the person would.
  void Load(Window& w, const std::vector<ActionRecord>& entries) {
    WriteBytes(file, ActionFileBytes('s', static_cast<std::uint32_t>(entries.size()), entries));
    windows().ChooseNextFile(file);
    w.Click(IDC_BROWSE);
  }
  std::string Saved(const std::vector<ActionRecord>& entries) const {
    return ActionFileBytes('s', static_cast<std::uint32_t>(entries.size()), entries);
  }
  static std::vector<std::vector<std::string>> Rows(Window& w) { return w.Rows(IDC_SEQUENCE_LIST); }
  static std::vector<std::string> RowOf(const ActionRecord& e) {
    const auto t = SequenceRowTexts(e);
    return {t.begin(), t.end()};
  }
  static std::vector<std::vector<std::string>> RowsOf(const std::vector<ActionRecord>& entries) {
    std::vector<std::vector<std::string>> rows;
    for (const ActionRecord& e : entries) rows.push_back(RowOf(e));
    return rows;
  }
  // The rows shown as selected.
  static std::vector<int> SelectedRows(Window& w) {
    std::vector<int> rows;
    const std::vector<UINT> states = w.RowStates(IDC_SEQUENCE_LIST);
    for (std::size_t i = 0; i < states.size(); ++i)
      if (states[i] & LVIS_SELECTED) rows.push_back(static_cast<int>(i));
    return rows;
  }
  static int Mark(Window& w) { return w.Control(IDC_SEQUENCE_LIST).selectionMark; }
};

TEST_F(SequenceEditingTest, AddPauseAppendsAPauseWithTheCurrentValuesAndSavesIt) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA});
    // Set in the members, as a finished pick would leave them. The pause stores this position
    // although its row shows a dash.
    dlg.m_nPickX = 70;
    dlg.m_nPickY = -80;
    w.Type(IDC_ENTRY_DELAY, "55");
    w.Type(IDC_ENTRY_REPEAT, "3");
    // Loading a sequence file switches to the sequence mode, so another mode is chosen here to
    // show that adding a pause leaves it alone.
    w.Click(IDC_CLICK_MODE);
    w.Click(IDC_ADD_DELAY);
    // A pause is a left click with the flag set to 1; it takes the position, the delay 55 and the
    // count 3 like an ordinary entry.
    const ActionRecord pause{70, -80, 55, WM_LBUTTONDOWN, 1, 3};
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, pause}));
    EXPECT_EQ(Rows(w).back(), (std::vector<std::string>{"-", "-", "-", "55", "-"}));
    EXPECT_EQ(ReadBytes(file), Saved({kA, pause}));
    EXPECT_TRUE(w.Checked(IDC_CLICK_MODE)) << "the mode stays";
    EXPECT_EQ(BoxCount(), 0u);
  });
}

// Three presses: a cancelled chooser changes nothing, a chosen new name makes the file but adds no
// entry, and the third press adds the pause.
TEST_F(SequenceEditingTest, AddPauseWithNoFileChosenRunsBrowseAndAddsNothing) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    windows().CancelNextFile();
    w.Click(IDC_ADD_DELAY);
    EXPECT_EQ(windows().FileDialogs().size(), 1u);
    EXPECT_TRUE(dlg.m_sequence.empty());
    EXPECT_TRUE(Rows(w).empty());
    EXPECT_EQ(dlg.m_strFilePath, "");
    EXPECT_EQ(BoxCount(), 0u) << "no failed save";

    windows().ChooseNextFile(dir / "new.tpr");
    w.Click(IDC_ADD_DELAY);
    EXPECT_TRUE(dlg.m_sequence.empty()) << "the chooser alone; the person presses again";
    // The new file is empty, without even a header, until the first entry is saved.
    EXPECT_EQ(ReadBytes(dir / "new.tpr"), "");

    w.Click(IDC_ADD_DELAY);
    // Still two dialogs, so the third press found a path and opened no chooser.
    EXPECT_EQ(windows().FileDialogs().size(), 2u);
    ASSERT_EQ(dlg.m_sequence.size(), 1u);
    EXPECT_EQ(ReadBytes(dir / "new.tpr"), Saved(dlg.m_sequence));
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
  });
}

TEST_F(SequenceEditingTest, AddPauseToARecordingFileAsksFirstAndNoKeepsEverything) {
  const std::vector<ActionRecord> recording = {{1, 2, 0, WM_LBUTTONDOWN, 0, 1}, {1, 2, 30, WM_LBUTTONUP, 0, 1}};
  const std::string bytes = ActionFileBytes('r', 2, recording);
  WriteBytes(dir / "rec.tpr", bytes);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    windows().ChooseNextFile(dir / "rec.tpr");
    w.Click(IDC_BROWSE);
    // No comes first, so that everything can be checked as unchanged before Yes converts the same
    // file.
    Answer(IDNO);
    w.Click(IDC_ADD_DELAY);
    EXPECT_EQ(LastBox().text, "레코딩 파일이 시퀀스 파일로 바뀝니다. 계속 하시겠습니까?\n새로운 파일을 이용하는 것을 권장합니다.");
    EXPECT_EQ(LastBox().caption, "경고");
    EXPECT_EQ(LastBox().type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(dlg.m_recording, recording);
    EXPECT_EQ(w.Text(IDC_STATUS), "2 개");
    EXPECT_TRUE(dlg.m_sequence.empty());
    // Not a byte of the recording on the disk has changed after No.
    EXPECT_EQ(ReadBytes(dir / "rec.tpr"), bytes);

    Answer(IDYES);
    w.Click(IDC_ADD_DELAY);
    EXPECT_TRUE(dlg.m_recording.empty());
    // The status counts recorded events and not sequence entries, so it says 0 although the
    // sequence now has one.
    EXPECT_EQ(w.Text(IDC_STATUS), "0 개");
    ASSERT_EQ(dlg.m_sequence.size(), 1u);
    // The same path now holds a sequence: the header kind has changed and the recorded events are
    // gone from the disk as well.
    EXPECT_EQ(ReadBytes(dir / "rec.tpr"), Saved(dlg.m_sequence));
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE)) << "the mode stays";

    w.Click(IDC_ADD_DELAY);  // a sequence file now: no question
    // The two boxes are the question answered No and the one answered Yes.
    EXPECT_EQ(BoxCount(), 2u);
    EXPECT_EQ(dlg.m_sequence.size(), 2u);
  });
}

TEST_F(SequenceEditingTest, EveryCommandWhileBusyShowsOnlyTheBusyMessage) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    // A row is selected so that the refusal cannot be mistaken for the silence of a row command
    // without a row.
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    WriteBytes(file, kUntouched);
    // Picking a position is enough to count as busy, without a run or a recording.
    dlg.m_bPicking = 1;
    for (int id : {IDC_ADD_DELAY, IDC_EDIT_ENTRY, IDC_DELETE_ENTRY, IDC_DELETE_ALL, IDC_MOVE_UP, IDC_MOVE_DOWN}) {
      Answer(IDOK);
      w.Click(id);
      EXPECT_EQ(LastBox().text, kBusy) << id;
    }
    dlg.m_bPicking = 0;
    // Six commands and six boxes: the delete-all question was not asked behind the busy message.
    EXPECT_EQ(BoxCount(), 6u);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kB}));
    EXPECT_EQ(ReadBytes(file), kUntouched);
  });
}

TEST_F(SequenceEditingTest, WithNoRowSelectedTheRowCommandsDoNothing) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // An empty sequence, then one whose selection a Ctrl+click cleared.
    Load(w, {});
    WriteBytes(file, kUntouched);
    // No answer is queued, since none of these may open a box or the entry dialog when nothing is
    // selected.
    for (int id : {IDC_EDIT_ENTRY, IDC_DELETE_ENTRY, IDC_MOVE_UP, IDC_MOVE_DOWN}) w.Click(id);
    Answer(IDOK);
    // Needs no row, and on an empty sequence it says so at once and asks no question.
    w.Click(IDC_DELETE_ALL);
    EXPECT_EQ(LastBox().text, "삭제할 내용이 없습니다.");
    EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);

    Load(w, {kA, kB, kD});
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    w.Dialog().UserClearRowSelection(IDC_SEQUENCE_LIST);
    // A mark left at 1 would let the commands below act on a row the person no longer sees as
    // selected.
    EXPECT_EQ(Mark(w), -1);
    WriteBytes(file, kUntouched);
    for (int id : {IDC_EDIT_ENTRY, IDC_DELETE_ENTRY, IDC_MOVE_UP, IDC_MOVE_DOWN}) w.Click(id);
    // The one box is from delete-all on the empty sequence; the second round added none.
    EXPECT_EQ(BoxCount(), 1u);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kB, kD}));
    EXPECT_EQ(ReadBytes(file), kUntouched);
  });
}

TEST_F(SequenceEditingTest, MovesSwapNeighboursSaveAndKeepTheMovedRowSelectedAndFocused) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB, kPause, kD});
    w.SelectRow(IDC_SEQUENCE_LIST, 2);
    w.Click(IDC_MOVE_UP);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kPause, kB, kD}));
    EXPECT_EQ(Rows(w), RowsOf(dlg.m_sequence));
    EXPECT_EQ(SelectedRows(w), std::vector<int>{1});
    EXPECT_EQ(w.RowStates(IDC_SEQUENCE_LIST)[1], static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(w.Focus(), IDC_SEQUENCE_LIST);
    EXPECT_EQ(ReadBytes(file), Saved(dlg.m_sequence));

    w.Click(IDC_MOVE_UP);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kPause, kA, kB, kD}));
    EXPECT_EQ(SelectedRows(w), std::vector<int>{0});
    EXPECT_EQ(ReadBytes(file), Saved(dlg.m_sequence));

    // The first row cannot go up, and nothing is saved.
    WriteBytes(file, kUntouched);
    w.Click(IDC_MOVE_UP);
    EXPECT_EQ(ReadBytes(file), kUntouched);
    EXPECT_EQ(SelectedRows(w), std::vector<int>{0});

    for (int i = 0; i < 3; ++i) w.Click(IDC_MOVE_DOWN);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kB, kD, kPause}));
    EXPECT_EQ(SelectedRows(w), std::vector<int>{3});
    EXPECT_EQ(ReadBytes(file), Saved(dlg.m_sequence));
    // Nor the last one down.
    WriteBytes(file, kUntouched);
    w.Click(IDC_MOVE_DOWN);
    EXPECT_EQ(ReadBytes(file), kUntouched);
  });
}

// The one row is both the first and the last, so it meets both limits.
TEST_F(SequenceEditingTest, ASingleEntryDoesNotMove) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA});
    w.SelectRow(IDC_SEQUENCE_LIST, 0);
    WriteBytes(file, kUntouched);
    w.Click(IDC_MOVE_UP);
    w.Click(IDC_MOVE_DOWN);
    EXPECT_EQ(dlg.m_sequence, std::vector<ActionRecord>{kA});
    EXPECT_EQ(ReadBytes(file), kUntouched);
  });
}

TEST_F(SequenceEditingTest, DeleteRemovesTheSelectedEntryAndLeavesNoRowSelected) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB, kD});
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    w.Click(IDC_DELETE_ENTRY);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kD}));
    EXPECT_EQ(Rows(w), RowsOf({kA, kD}));
    EXPECT_EQ(ReadBytes(file), Saved({kA, kD}));
    EXPECT_TRUE(SelectedRows(w).empty());
    // If the mark stayed at 1, the next press would delete kD, which has moved up into that row.
    EXPECT_EQ(Mark(w), -1);
    // Pressed again, it deletes nothing: no row is chosen.
    w.Click(IDC_DELETE_ENTRY);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kD}));
    EXPECT_EQ(BoxCount(), 0u);

    // The last row and then the only one left are removed, so the edges of the list are covered
    // too.
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    w.Click(IDC_DELETE_ENTRY);
    w.SelectRow(IDC_SEQUENCE_LIST, 0);
    w.Click(IDC_DELETE_ENTRY);
    EXPECT_TRUE(dlg.m_sequence.empty());
    // An emptied sequence is still a valid file, a header with a count of 0, and not a file of no
    // bytes.
    EXPECT_EQ(ReadBytes(file), Saved({}));
  });
}

TEST_F(SequenceEditingTest, DeleteAllAsksAndOnlyYesEmptiesTheSequenceAndTheFile) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    WriteBytes(file, kUntouched);
    // Any answer but Yes keeps the data; IDCANCEL stands for a box closed without a choice.
    for (int answer : {IDNO, IDCANCEL}) {
      Answer(answer);
      w.Click(IDC_DELETE_ALL);
      EXPECT_EQ(LastBox().text, "파일의 모든 내용이 삭제 됩니다.");
      EXPECT_EQ(LastBox().caption, "주의1!");
      EXPECT_EQ(LastBox().type, static_cast<UINT>(MB_YESNO));
    }
    EXPECT_EQ(dlg.m_sequence.size(), 2u);
    EXPECT_EQ(ReadBytes(file), kUntouched);

    Answer(IDYES);
    w.Click(IDC_DELETE_ALL);
    EXPECT_TRUE(dlg.m_sequence.empty());
    EXPECT_TRUE(Rows(w).empty());
    EXPECT_EQ(ReadBytes(file), Saved({}));
    // Emptying does not forget the kind, so adding entries later brings no conversion question.
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
  });
}

// The order is change, rebuild the rows, save, select. A failure in the save cuts it short after
// the rows, leaving the new order in memory without a selection.
TEST_F(SequenceEditingTest, AMoveWhoseSaveFailsKeepsTheChangeAndSelectsNothing) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    // Takes the folder away after the load, so the move itself works and the save has nowhere to
    // write.
    std::filesystem::remove_all(dir.path());
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    Answer(IDOK);
    w.Click(IDC_MOVE_UP);
    EXPECT_NE(LastBox().text.find(file), std::string::npos) << LastBox().text;
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kB, kA}));
    EXPECT_EQ(Rows(w), RowsOf({kB, kA}));
    EXPECT_TRUE(SelectedRows(w).empty());
  });
}

// --- the edit command and its dialog ---

struct EditCase {
  const char* what;
  ActionRecord entry;
  // What the dialog shows: X, Y, delay, count, right button, pause box.
  std::array<std::string, 4> shown;
  bool right;
  bool pause;
  // Runs inside the open dialog, after the shown values have been checked and before OK is
  // pressed.
  std::function<void(framework::sim::SimWindow&)> change;
  ActionRecord after;
};

TEST_F(SequenceEditingTest, EditShowsTheEntryAndWritesBackWhatTheDialogHolds) {
  // A pause does not show its hidden values: kPause with 7, 8 and count 9 appears as 0, 0 and 1.
  // Left a pause, it keeps the hidden ones; unticked, it takes the shown ones. The fields show
  // unsigned numbers, so x = -5 reads 4294967291, which is 2^32 - 5, and goes back to -5.
  const EditCase cases[] = {
      {"unchanged click", kB, {"30", "40", "50", "2"}, true, false, [](Window&) {}, kB},
      {"unchanged pause: its hidden values stay", kPause, {"0", "0", "25", "1"}, false, true, [](Window&) {}, kPause},
      // Only a file can hold such a flag; a box left as it was does not rewrite it.
      {"unchanged pause flagged 2", kPauseFlag2, {"0", "0", "25", "1"}, false, true, [](Window&) {}, kPauseFlag2},
      {"every field of a click",
       kA,
       {"10", "20", "100", "1"},
       false,
       false,
       [](Window& d) {
         d.Type(IDC_ENTRY_X, "300");
         d.Type(IDC_ENTRY_Y, "0");
         // Digits at the start are enough: this is read as 12 and the rest is ignored.
         d.Type(IDC_ENTRY_WAIT, "12abc");
         // A count of 0 is accepted and stored as it is.
         d.Type(IDC_ENTRY_CLICKS, "0");
         d.Click(IDC_ENTRY_RIGHT);
       },
       {300, 0, 12, WM_RBUTTONDOWN, 0, 0}},
      {"a pause unticked becomes a left click at 0, 0 once",
       kPause,
       {"0", "0", "25", "1"},
       false,
       true,
       [](Window& d) { d.Click(IDC_ENTRY_DELAY_ONLY); },
       {0, 0, 25, WM_LBUTTONDOWN, 0, 1}},
      {"a click ticked becomes a pause that keeps position, count and button",
       kB,
       {"30", "40", "50", "2"},
       true,
       false,
       [](Window& d) {
         d.Click(IDC_ENTRY_DELAY_ONLY);
         d.Type(IDC_ENTRY_WAIT, "70");
         // Typed but not taken: an entry turned into a pause takes its delay from the dialog and
         // keeps its old position, so x stays 30.
         d.Type(IDC_ENTRY_X, "999");
       },
       {30, 40, 70, WM_RBUTTONDOWN, 1, 2}},
      {"minus one", kD, {"4294967291", "60", "0", "3"}, false, false, [](Window& d) { d.Type(IDC_ENTRY_Y, "-1"); },
       {-5, -1, 0, WM_LBUTTONDOWN, 0, 3}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    windows().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      // The entry sits behind kA, so writing to the wrong row would show as a change in the first
      // one.
      Load(w, {kA, c.entry});
      w.SelectRow(IDC_SEQUENCE_LIST, 1);
      // Even the cases that change nothing must replace this text, because OK saves without
      // comparing.
      WriteBytes(file, kUntouched);
      // The click below does not return until the dialog has ended, so what happens inside it is
      // set up beforehand.
      windows().OnNextModal(IDD_SEQUENCE, [&](Window& d) {
        EXPECT_EQ(d.Caption(), "Sequence Dialog");
        EXPECT_EQ(d.Text(IDC_ENTRY_X), c.shown[0]);
        EXPECT_EQ(d.Text(IDC_ENTRY_Y), c.shown[1]);
        EXPECT_EQ(d.Text(IDC_ENTRY_WAIT), c.shown[2]);
        EXPECT_EQ(d.Text(IDC_ENTRY_CLICKS), c.shown[3]);
        EXPECT_EQ(d.Checked(IDC_ENTRY_RIGHT), c.right);
        EXPECT_EQ(d.Checked(IDC_ENTRY_LEFT), !c.right);
        EXPECT_EQ(d.Checked(IDC_ENTRY_DELAY_ONLY), c.pause);
        c.change(d);
        d.Click(IDOK);
        EXPECT_TRUE(d.Dialog().IsEnded());
      });
      w.Click(IDC_EDIT_ENTRY);
      EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, c.after}));
      EXPECT_EQ(Rows(w), RowsOf({kA, c.after}));
      // The rows are rebuilt and, unlike after a move, no row is selected again.
      EXPECT_TRUE(SelectedRows(w).empty());
      EXPECT_EQ(Mark(w), -1);
      EXPECT_EQ(ReadBytes(file), Saved({kA, c.after})) << "every edit confirmed is saved";
      EXPECT_EQ(BoxCount(), 0u);
    });
  }
}

TEST_F(SequenceEditingTest, AValueTheEntryDialogCannotReadKeepsItOpenWithItsMessageOnce) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    w.SelectRow(IDC_SEQUENCE_LIST, 0);
    windows().OnNextModal(IDD_SEQUENCE, [&](Window& d) {
      // Two fields are wrong at once. Reading stops at the first, so one press gives one message
      // and puts the focus on X.
      d.SetText(IDC_ENTRY_X, "");
      d.Type(IDC_ENTRY_WAIT, "x7");
      Answer(IDOK);
      d.Click(IDOK);
      EXPECT_FALSE(d.Dialog().IsEnded());
      EXPECT_EQ(BoxCount(), 1u) << "one message per press";
      EXPECT_EQ(LastBox().text, kNotANumber);
      EXPECT_EQ(d.Focus(), IDC_ENTRY_X);
      // The whole text is selected, so typing replaces the wrong value.
      EXPECT_TRUE(d.Control(IDC_ENTRY_X).selectAll);

      d.Type(IDC_ENTRY_X, "5");
      Answer(IDOK);
      d.PressKey(VK_RETURN);  // Enter is "수정"
      EXPECT_FALSE(d.Dialog().IsEnded());
      // With X corrected, the same check now gets as far as the delay and stops there.
      EXPECT_EQ(d.Focus(), IDC_ENTRY_WAIT);

      d.Type(IDC_ENTRY_WAIT, "8");
      d.PressKey(VK_RETURN);
      EXPECT_TRUE(d.Dialog().IsEnded());
    });
    w.Click(IDC_EDIT_ENTRY);
    EXPECT_EQ(BoxCount(), 2u);
    // From kA, x goes from 10 to 5 and the delay from 100 to 8; the failed presses before have
    // left nothing behind.
    EXPECT_EQ(dlg.m_sequence[0], (ActionRecord{5, 20, 8, WM_LBUTTONDOWN, 0, 1}));
    EXPECT_EQ(ReadBytes(file), Saved(dlg.m_sequence));
  });
}

TEST_F(SequenceEditingTest, CancelEscapeAndTheCloseBoxChangeAndSaveNothing) {
  const std::function<void(Window&)> ways[] = {[](Window& d) { d.Click(IDCANCEL); },
                                               [](Window& d) { d.PressKey(VK_ESCAPE); },
                                               [](Window& d) { d.Close(); }};
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    WriteBytes(file, kUntouched);
    for (const auto& leave : ways) {
      w.SelectRow(IDC_SEQUENCE_LIST, 1);
      windows().OnNextModal(IDD_SEQUENCE, [&](Window& d) {
        // OK would complain about this empty field; leaving without it must not, which the box
        // count of 0 below confirms.
        d.SetText(IDC_ENTRY_X, "");  // not even read
        d.Click(IDC_ENTRY_DELAY_ONLY);
        leave(d);
        EXPECT_TRUE(d.Dialog().IsEnded());
      });
      w.Click(IDC_EDIT_ENTRY);
    }
    EXPECT_EQ(BoxCount(), 0u);
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, kB}));
    EXPECT_EQ(ReadBytes(file), kUntouched);
    // The selection survives because nothing was written back; a confirmed edit would have cleared
    // it.
    EXPECT_EQ(SelectedRows(w), std::vector<int>{1}) << "nothing rebuilt the rows";
  });
}

TEST_F(SequenceEditingTest, TheEntryDialogOnItsOwnShowsItsDefaultsAndTemplate) {
  // Opened without the main window or an entry, so the fields show the dialog's own starting
  // values.
  CSequenceDlg dlg;
  windows().OnNextModal(IDD_SEQUENCE, [&](Window& d) {
    EXPECT_EQ(d.Text(IDC_ENTRY_X), "0");
    EXPECT_EQ(d.Text(IDC_ENTRY_Y), "0");
    EXPECT_EQ(d.Text(IDC_ENTRY_WAIT), "10");
    EXPECT_EQ(d.Text(IDC_ENTRY_CLICKS), "1");
    EXPECT_TRUE(d.Checked(IDC_ENTRY_LEFT));
    EXPECT_FALSE(d.Checked(IDC_ENTRY_DELAY_ONLY));
    const DialogTemplate& t = *d.Dialog().Template();
    EXPECT_EQ(t.width, 127);
    EXPECT_EQ(t.height, 121);
    EXPECT_EQ(t.fontPoints, 8);
    EXPECT_EQ(d.Text(IDOK), "수정");
    EXPECT_EQ(d.Text(IDCANCEL), "취소");
    EXPECT_EQ(d.Text(IDC_ENTRY_DELAY_ONLY), "지연시간만 추가");
    d.Click(IDOK);
  });
  // The dialog finds its layout among the registered resources, so this has to come before
  // DoModal.
  RegisterTaporaResources();
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

// --- a run started by the hotkey while a command waits for the person ---

constexpr UINT kF2 = 0x71;

// The hotkey still works while a box or a dialog waits, so a run can start in the middle of a
// command. The run must play the entries as they were at its start, while the command goes on to
// change and save the list.
class StartDuringAWaitTest : public SequenceEditingTest {
 protected:
  // Ctrl+F2 pressed and let go, then a moment of the run.
  static void StartByHotKey() {
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    keyboard().ReleaseKeys();
    // Long enough for the run to be under way, and shorter than the 1000 ms between the first
    // click and the second, so kB is still to be played when the command changes the list.
    scheduler().AdvanceMs(200);
    EXPECT_EQ(g_bRunning, 1);
  }
  // The clicks of kA then kB (twice), as the run that started with them plays them.
  static void ExpectTheRunPlayedAThenB() {
    // The run needs about two seconds: 1000 ms after kA and 500 ms after each of the two clicks of
    // kB.
    scheduler().AdvanceMs(3000);
    EXPECT_EQ(g_bRunning, 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].packet, MousePacket(0x8007, ScaleToAbsolute(10, Axis::X), ScaleToAbsolute(20, Axis::Y)));
    for (int i : {1, 2}) EXPECT_EQ(sent[i].packet, MousePacket(0x8019, ScaleToAbsolute(30, Axis::X), ScaleToAbsolute(40, Axis::Y)));
    // An entry's delay is waited after its click, in steps of 10 ms: 100 for kA gives 1000 ms, 50
    // for kB gives the 500 ms below.
    EXPECT_EQ(sent[1].at - sent[0].at, std::chrono::milliseconds(1000));
    EXPECT_EQ(sent[2].at - sent[1].at, std::chrono::milliseconds(500));
  }
};

TEST_F(StartDuringAWaitTest, DuringTheDeleteAllQuestionTheRunPlaysWhatWasThereAndTheFileIsEmptied) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    // Without this the run would start again after the last entry and would not be over within the
    // three seconds checked.
    dlg.m_chkRepeat.SetCheck(BST_UNCHECKED);
    // The callback runs while the question is open; only then is Yes given.
    windows().AnswerNextMessageBox(IDYES, [] { StartByHotKey(); });
    w.Click(IDC_DELETE_ALL);
    // The list is emptied while the run is still going, so the run cannot be reading its entries
    // from here.
    EXPECT_TRUE(dlg.m_sequence.empty());
    EXPECT_TRUE(Rows(w).empty());
    EXPECT_EQ(ReadBytes(file), Saved({}));
    ExpectTheRunPlayedAThenB();
    EXPECT_TRUE(Rows(w).empty()) << "the run's row highlights find no rows";
  });
}

TEST_F(StartDuringAWaitTest, DuringTheEntryDialogTheRunPlaysWhatWasThereAndTheEditIsSaved) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    Load(w, {kA, kB});
    dlg.m_chkRepeat.SetCheck(BST_UNCHECKED);
    w.SelectRow(IDC_SEQUENCE_LIST, 1);
    // The run starts first and the edit is confirmed afterwards, with kB not yet played.
    windows().OnNextModal(IDD_SEQUENCE, [&](Window& d) {
      StartByHotKey();
      d.Type(IDC_ENTRY_X, "99");
      d.Click(IDOK);
    });
    w.Click(IDC_EDIT_ENTRY);
    const ActionRecord edited{99, 40, 50, WM_RBUTTONDOWN, 0, 2};
    EXPECT_EQ(dlg.m_sequence, (std::vector<ActionRecord>{kA, edited}));
    EXPECT_EQ(ReadBytes(file), Saved({kA, edited}));
    // Expects kB at x 30: an edit that reached the run would show 99 here.
    ExpectTheRunPlayedAThenB();
    EXPECT_EQ(Rows(w), RowsOf({kA, edited}));
  });
}

}  // namespace
