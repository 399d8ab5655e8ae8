// Picking the fixed click position and sequence entries: the capture, its completion, and the
// pick-entry command's questions.
#include "support/main_window_test.h"
#include "unit/storage/file_fixture.h"

namespace {

// Exercises the two pick commands from the button click to the stored position. A click opens a
// pick and captures the pointer; the next accepted button release, sent through hooks(), takes the
// position, closes the pick and frees the pointer. An entry pick also appends to the sequence and
// saves it, so it needs a file path, which UseFile supplies from a temporary folder. Tests that
// leave a pick open end it with a last release before the window closes, except where closing is
// the point.
class PositionPickingTest : public MainWindowTest {
 protected:
  void UseFile(CTaporaDlg& dlg) {
    dlg.m_strFilePath = path_;
    // Shows the path in its control as well, so that a later read does not put the old empty text
    // back into the member.
    dlg.UpdateData(FALSE);
  }
  // Declared before path_, whose initialiser uses it; members are built in the order of
  // declaration.
  TempFolder dir_;
  std::string path_ = dir_ / "seq.tpr";
};

TEST_F(PositionPickingTest, FixedPickTakesTheCursorAtTheNextLeftRelease) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_PICK_FIXED);
    EXPECT_TRUE(w.Checked(IDC_FIXED_MODE));
    EXPECT_EQ(dlg.m_bPicking, 1);
    EXPECT_TRUE(hooks().Captured());

    hooks().ReleaseButton(WM_RBUTTONUP, {300, 400});  // not in mode 1
    EXPECT_EQ(dlg.m_bPicking, 1);
    EXPECT_EQ(w.Text(IDC_FIXED_X), "0");

    // Left of the primary monitor: negative, shown as its unsigned bit pattern.
    hooks().ReleaseButton(WM_LBUTTONUP, {-100, 250});
    EXPECT_EQ(dlg.m_bPicking, 0);
    EXPECT_FALSE(hooks().Captured());
    EXPECT_EQ(dlg.m_nPickX, -100);
    EXPECT_EQ(dlg.m_nPickY, 250);
    // The same 32 bits read as unsigned: 4294967296 - 100 = 4294967196. The member keeps the
    // signed value.
    EXPECT_EQ(w.Text(IDC_FIXED_X), "4294967196");
    EXPECT_EQ(w.Text(IDC_FIXED_Y), "250");
  });
}

TEST_F(PositionPickingTest, TheNextRunClicksAtThePickedPoint) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    w.Click(IDC_PICK_FIXED);
    hooks().ReleaseButton(WM_LBUTTONUP, {1919, 0});
    // Moves the cursor away from the picked point, so a click sent at the cursor would give other
    // coordinates and fail.
    desktop().SetCursorPos({5, 5});
    w.Click(IDC_START);
    scheduler().Settle();
    w.Click(IDC_STOP);
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    // Absolute mouse input runs from 0 to 65535 across the primary screen, so x 1919 on a screen
    // 1920 wide is the last column and maps to 65535.
    EXPECT_EQ(sent[0].packet.mi.dx, 65535);
    EXPECT_EQ(sent[0].packet.mi.dy, 0);
  });
}

TEST_F(PositionPickingTest, EntryPickAddsAnEntryForTheReleasedButtonAndSavesIt) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    UseFile(dlg);
    w.Click(IDC_PICK_ENTRY);
    EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
    EXPECT_TRUE(hooks().Captured());
    hooks().ReleaseButton(WM_RBUTTONUP, {30, 40});
    EXPECT_FALSE(hooks().Captured());
    EXPECT_EQ(dlg.m_bPicking, 0);
    w.Click(IDC_PICK_ENTRY);
    hooks().ReleaseButton(WM_LBUTTONUP, {50, 60});
    const std::vector<ActionRecord> entries = {{30, 40, 100, WM_RBUTTONDOWN, 0, 1}, {50, 60, 100, WM_LBUTTONDOWN, 0, 1}};
    EXPECT_EQ(dlg.m_sequence, entries);
    EXPECT_EQ(ReadBytes(path_), ActionFileBytes('s', 2, entries));
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
    const ControlState& list = w.Control(IDC_SEQUENCE_LIST);
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows.Text(1, 0), "50");
  });
}

TEST_F(PositionPickingTest, WhileAPickIsOpenItsButtonsAreRefused) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_PICK_FIXED);
    Answer(IDOK);
    // Presses the button from the keyboard, which does not depend on where the captured pointer
    // sends its clicks.
    w.FocusOn(IDC_PICK_FIXED);
    w.PressKey(VK_SPACE);
    EXPECT_EQ(LastBox().text, "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.");
    Answer(IDOK);
    w.Click(IDC_PICK_ENTRY);
    // Sequence mode is not checked, so the refusal has to come before the command switches the
    // mode.
    EXPECT_TRUE(w.Checked(IDC_FIXED_MODE));
    EXPECT_EQ(dlg.m_bPicking, 1);
    hooks().ReleaseButton(WM_LBUTTONUP, {1, 1});
  });
}

TEST_F(PositionPickingTest, WhenAnotherProgramHoldsThePointerAReleaseOverTheWindowCompletesThePick) {
  // With the pointer held elsewhere the capture fails, yet the pick stays open and waits for a
  // button message sent to the dialog itself.
  hooks().SetPointerHeldElsewhere(true);
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_PICK_FIXED);
    EXPECT_EQ(dlg.m_bPicking, 1);
    hooks().ReleaseButton(WM_LBUTTONUP, {700, 10});  // lands on another program
    EXPECT_EQ(dlg.m_bPicking, 1);
    // The cursor and the message carry the same point, so the result is (960, 500) whichever of
    // them the pick reads.
    desktop().SetCursorPos({960, 500});
    w.Dialog().UserButtonUp(WM_LBUTTONUP, {960, 500});
    EXPECT_EQ(dlg.m_bPicking, 0);
    EXPECT_EQ(w.Text(IDC_FIXED_X), "960");
    EXPECT_EQ(w.Text(IDC_FIXED_Y), "500");
  });
}

TEST_F(PositionPickingTest, EntryPickWithoutAFileOpensTheChooserInstead) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    windows().CancelNextFile();
    w.Click(IDC_PICK_ENTRY);
    EXPECT_EQ(windows().FileDialogs().size(), 1u);
    EXPECT_EQ(dlg.m_bPicking, 0);
    EXPECT_FALSE(hooks().Captured());
    // The mode switches even though the chooser was cancelled and no pick began.
    EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
  });
}

TEST_F(PositionPickingTest, ARecordingFileBecomesASequenceOnlyOnYes) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    dlg.m_strFilePath = path_;
    dlg.m_nFileKind = kFileRecording;
    dlg.m_recording = {ActionRecord{}};
    dlg.m_strStatus = "1 개";
    dlg.UpdateData(FALSE);
    Answer(IDNO);
    w.Click(IDC_PICK_ENTRY);
    EXPECT_EQ(LastBox().text, "레코딩 파일이 시퀀스 파일로 바뀝니다. 계속 하시겠습니까?\n새로운 파일을 이용하는 것을 권장합니다.");
    EXPECT_EQ(LastBox().caption, "경고");
    EXPECT_EQ(LastBox().type, MB_YESNO);
    // Answering No keeps the recording and opens no pick, but the switch to sequence mode is not
    // undone.
    EXPECT_TRUE(w.Checked(IDC_SEQUENCE_MODE));
    EXPECT_EQ(dlg.m_bPicking, 0);
    EXPECT_EQ(dlg.m_recording.size(), 1u);

    Answer(IDYES);
    w.Click(IDC_PICK_ENTRY);
    EXPECT_EQ(dlg.m_bPicking, 1);
    EXPECT_TRUE(dlg.m_recording.empty());
    EXPECT_EQ(w.Text(IDC_STATUS), "0 개");
    // Yes empties the recording at once, while the file kind stays as it was at this point, before
    // any entry has been picked.
    EXPECT_EQ(dlg.m_nFileKind, kFileRecording);
    hooks().ReleaseButton(WM_LBUTTONUP, {1, 1});
  });
}

TEST_F(PositionPickingTest, AFileErrorAtAnEntryPickIsShownAndTheProgramGoesOn) {
  // The folder does not exist, so the save at the end of the pick fails. It is set before UseFile
  // passes the path on.
  path_ = dir_ / "missing/seq.tpr";
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    UseFile(dlg);
    w.Click(IDC_PICK_ENTRY);
    // Queued before the release, because the release is what saves the file and raises the error
    // box.
    Answer(IDOK);
    hooks().ReleaseButton(WM_LBUTTONUP, {7, 8});
    ASSERT_EQ(BoxCount(), 1u);
    EXPECT_NE(LastBox().text.find("seq.tpr"), std::string::npos) << LastBox().text;
    EXPECT_EQ(dlg.m_bPicking, 0);
    EXPECT_FALSE(hooks().Captured());
    // The entry stays in memory although it never reached the file; a failed save does not take it
    // back.
    EXPECT_EQ(dlg.m_sequence.size(), 1u);
    // The window still works.
    w.Click(IDC_PICK_FIXED);
    EXPECT_EQ(dlg.m_bPicking, 1);
    hooks().ReleaseButton(WM_LBUTTONUP, {1, 1});
  });
}

TEST_F(PositionPickingTest, LeavingDuringAPickGivesThePointerBack) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    w.Click(IDC_PICK_FIXED);
    w.Click(IDCANCEL);
  });
  EXPECT_FALSE(hooks().Captured());
}

}  // namespace
