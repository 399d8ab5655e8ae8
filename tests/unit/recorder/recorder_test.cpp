// The record command, the hook procedures and the end of a recording by F10.
#include <filesystem>
#include <functional>

#include "platform/hotkeys.h"
#include "recorder/recorder.h"
#include "support/main_window_test.h"
#include "unit/storage/file_fixture.h"

namespace {

// Compared in full with the box text, so a change to the wording in the program has to be made
// here too.
constexpr const char* kBusy = "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.";

// For a mouse event x and y are the point; for a key x is the key code and y is 0, as in Rec(0x41,
// 0, 1300, 256). delayOnly and repeat keep the defaults of ActionRecord, which the first test
// expects to be 0 and 1.
ActionRecord Rec(std::int32_t x, std::int32_t y, std::uint32_t time, std::uint32_t message) {
  ActionRecord r;
  r.x = x;
  r.y = y;
  r.time = time;
  r.message = message;
  return r;
}

// Each test gets its own folder and file path. Nothing is written at construction, so a test can
// change path_ before StartRecording, or check at the end that no file came into being.
class RecorderTest : public MainWindowTest {
 protected:
  // Starts a recording into a chosen file.
  void StartRecording(CTaporaDlg& dlg, Window& w) {
    // Set in the member and then copied to the control by UpdateData(FALSE), so that both hold the
    // same path when the button is clicked.
    dlg.m_strFilePath = path_;
    dlg.UpdateData(FALSE);
    w.Click(IDC_RECORD);
  }
  // Must stay above path_: members are initialised in the order of declaration, and path_ is built
  // from dir_.
  TempFolder dir_;
  std::string path_ = dir_ / "rec.tpr";
  // F10 pressed at the desktop's time `at`.
  static void PressF10(CTaporaDlg& dlg, DWORD at) {
    // Queued before the call, because the "Recording Stopped" box opens and needs its answer
    // inside EndRecording.
    Answer(IDOK);
    framework::MessageTimeScope time(at);
    dlg.EndRecording();
  }
};

// Stamps become offsets from the first recorded event: with the first at 5000, an event stamped
// 6300 is stored with time 1300.
TEST_F(RecorderTest, RecordsButtonsAndKeysTimedByTheirOwnStampsFromTheFirstEvent) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    EXPECT_EQ(dlg.m_bRecording, 1);
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE));
    EXPECT_EQ(w.Text(IDC_STATUS), "레코딩 중...");
    // One mouse hook and one keyboard hook; a recording that starts without trouble has both and
    // shows no box.
    EXPECT_EQ(hooks().Installed(), 2u);
    EXPECT_EQ(BoxCount(), 0u);

    // This event sets the zero point, so its own time is 0 and the release stamped 5010 gets 10.
    hooks().Mouse(WM_LBUTTONDOWN, {10, 20}, 5000);
    // Moves leave no record: the expected list goes straight from the press to the release.
    hooks().Mouse(WM_MOUSEMOVE, {11, 20}, 5001);
    // A negative x, as on a screen left of the main one, has to come back as -30 and not as a
    // large unsigned number.
    hooks().Mouse(WM_LBUTTONUP, {-30, 20}, 5010);
    // Handed over late: the stamps, not the moment of delivery, give the times.
    hooks().QueueMouse(WM_RBUTTONDOWN, {1, 2}, 6000);
    hooks().QueueMouse(WM_RBUTTONUP, {1, 2}, 6100);
    // Three seconds pass before delivery, yet the expected times are 1000 and 1100, taken from the
    // stamps 6000 and 6100.
    scheduler().AdvanceMs(3000);
    hooks().Deliver();
    // None of these may appear in the result, which has no record with the time 1200.
    for (UINT other : {0x203u /* double click */, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL, WM_XBUTTONDOWN})
      hooks().Mouse(other, {5, 5}, 6200);
    hooks().Key(WM_KEYDOWN, 0x41, 6300);
    hooks().Key(WM_KEYDOWN, 0x41, 6330);  // auto-repeat: each key-down counts
    hooks().Key(WM_KEYUP, 0x41, 6350);
    // Both the press and the release of these keys are left out, 0x79 being the F10 that ends the
    // recording. A leak would show as a record at 1400 or 1401.
    for (DWORD skipped : {0x79u, 0x7Au, 0x7Bu, 0xA4u, 0xA5u}) {
      hooks().Key(WM_KEYDOWN, skipped, 6400);
      hooks().Key(WM_KEYUP, skipped, 6401);
    }
    // The same key without Alt would be stored; as a WM_SYSKEY message it leaves nothing at 1500
    // or 1501.
    hooks().Key(WM_SYSKEYDOWN, 0x44, 6500);  // keys under Alt
    hooks().Key(WM_SYSKEYUP, 0x44, 6501);
    hooks().Key(WM_KEYDOWN, 0xA2, 6600);  // Ctrl, Shift and Windows keys are recorded
    hooks().Key(WM_KEYUP, 0xA2, 6601);
    hooks().Key(WM_KEYDOWN, 0xA0, 6602);
    hooks().Key(WM_KEYDOWN, 0x5B, 6603);

    // The messages are spelled as numbers because these values go into the file: 513 and 514 are
    // the left button down and up, 516 and 517 the right one, 256 and 257 a key down and up.
    const std::vector<ActionRecord> expected = {
        Rec(10, 20, 0, 513), Rec(-30, 20, 10, 514), Rec(1, 2, 1000, 516), Rec(1, 2, 1100, 517),
        Rec(0x41, 0, 1300, 256), Rec(0x41, 0, 1330, 256), Rec(0x41, 0, 1350, 257), Rec(0xA2, 0, 1600, 256),
        Rec(0xA2, 0, 1601, 257), Rec(0xA0, 0, 1602, 256), Rec(0x5B, 0, 1603, 256),
    };
    EXPECT_EQ(dlg.m_recording, expected);
    for (const ActionRecord& r : dlg.m_recording) {
      EXPECT_EQ(r.delayOnly, 0);
      EXPECT_EQ(r.repeat, 1u);
    }

    // Later than the last event at 6603, so the cut-off at F10 drops nothing here.
    PressF10(dlg, 7000);
    EXPECT_EQ(LastBox().text, "Recording Stopped\n");
    EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(dlg.m_bRecording, 0);
    EXPECT_EQ(hooks().Installed(), 0u);
    // The global handles must go back to null along with the removal, or they would name hooks
    // that no longer exist.
    EXPECT_EQ(g_hMouseHook, nullptr);
    EXPECT_EQ(g_hKeyboardHook, nullptr);
    // The header carries the kind 'r' and the count 11, followed by the same records that are held
    // in memory.
    EXPECT_EQ(ReadBytes(path_), ActionFileBytes('r', 11, expected));
    // Recorded keys can hold what a person typed, so the file is readable and writable by its
    // owner alone.
    EXPECT_EQ(ModeOf(path_), 0600u);
    // Saving does not use up the list: the events stay in memory after the end.
    EXPECT_EQ(dlg.m_recording, expected);
    EXPECT_EQ(dlg.m_nFileKind, kFileRecording);
    EXPECT_EQ(w.Text(IDC_STATUS), "11 개");
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE));
  });
}

// The cut-off is the stamp of the F10 press, not the moment it is handled: 1200 is before 1250 and
// is kept, 1251 is after it and is dropped.
TEST_F(RecorderTest, F10KeepsEveryEventBeforeItsPressAndNothingAfter) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    hooks().Mouse(WM_LBUTTONDOWN, {1, 1}, 1000);
    // The desktop still holds these when F10 arrives.
    hooks().QueueMouse(WM_LBUTTONUP, {1, 1}, 1200);
    // The F10 press also reaches the keyboard hook, as the system key message that Windows uses
    // for F10, and must not become a record.
    hooks().QueueKey(WM_SYSKEYDOWN, 0x79, 1250);
    // One millisecond past the press, the closest an event can come and still be left out.
    hooks().QueueMouse(WM_RBUTTONDOWN, {2, 2}, 1251);
    // F10 itself, pressed at 1250 by the desktop's clock.
    Answer(IDOK);
    // Ending has to take in the events still queued before the hooks go; otherwise the release at
    // 1200 would be lost and the recording would end with the button held down.
    EXPECT_TRUE(keyboard().PressHotKey(0, 0x79, 1250));
    hooks().Mouse(WM_RBUTTONUP, {2, 2}, 1300);  // after the end: reaches nobody
    const std::vector<ActionRecord> kept = {Rec(1, 1, 0, 513), Rec(1, 1, 200, 514)};
    EXPECT_EQ(dlg.m_recording, kept);
    EXPECT_EQ(ReadBytes(path_), ActionFileBytes('r', 2, kept));
  });
}

// A replay of the recording under way would record its own input: Start waits for F10.
TEST_F(RecorderTest, StartDuringARecordingIsRefusedAndF10SavesOnlyWhatWasRecorded) {
  // The hotkey and the button both have to meet the same refusal.
  const struct {
    const char* how;
    std::function<void(Window&)> start;
  } starts[] = {
      {"Ctrl+F2",
       [](Window&) {
         EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, 0x71));
         keyboard().ReleaseKeys();
       }},
      {"the Start button", [](Window& w) { w.Click(IDC_START); }},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.how);
    // Clears what the round before left behind, so that the box counts below start from zero.
    windows().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      StartRecording(dlg, w);
      hooks().Mouse(WM_LBUTTONDOWN, {3, 4}, 5000);
      hooks().Mouse(WM_LBUTTONUP, {3, 4}, 5100);
      ASSERT_TRUE(w.Checked(IDC_RECORD_MODE));
      Answer(IDOK);
      s.start(w);
      EXPECT_EQ(g_bRunning, 0);
      ASSERT_EQ(BoxCount(), 1u);
      EXPECT_EQ(LastBox().text, kBusy);
      // Gives a run that had wrongly been started time to send input, which would then show in
      // Sent().
      scheduler().AdvanceMs(2000);
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(g_bRunning, 0);
      EXPECT_EQ(dlg.m_bRecording, 1);

      // Queued now for the box that F10 opens; with the busy message that makes the two boxes
      // counted below.
      Answer(IDOK);  // Recording Stopped
      EXPECT_TRUE(keyboard().PressHotKey(0, 0x79, 6000));
      EXPECT_EQ(BoxCount(), 2u) << "the busy message once";
      // The refused start leaves no trace among the events: two records, 100 ms apart.
      const std::vector<ActionRecord> recorded = {Rec(3, 4, 0, 513), Rec(3, 4, 100, 514)};
      EXPECT_EQ(ReadBytes(path_), ActionFileBytes('r', 2, recorded));
      EXPECT_TRUE(Sent().empty());
    });
  }
}

// The desktop's clock is a 32-bit millisecond count that starts again at 0. Unsigned subtraction
// carries across that point: 0x10 - 0xFFFFFFF0 = 0x20, so the release comes 32 ms after the press.
TEST_F(RecorderTest, TimesWrapWithTheDesktopsClock) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    hooks().Mouse(WM_LBUTTONDOWN, {1, 1}, 0xFFFFFFF0u);
    hooks().Mouse(WM_LBUTTONUP, {1, 1}, 0x10u);
    ASSERT_EQ(dlg.m_recording.size(), 2u);
    EXPECT_EQ(dlg.m_recording[1].time, 0x20u);
    // As plain numbers 0x20 is less than the first stamp 0xFFFFFFF0, so a direct comparison with
    // the F10 time would throw the first event away. Both must be kept.
    PressF10(dlg, 0x20u);
    EXPECT_EQ(dlg.m_recording.size(), 2u);
  });
}

// The two flags choose which hook installation fails; the other fields are what the window must
// show and hold afterwards.
struct HookFailureCase {
  const char* name;
  bool mouseFails;
  bool keyboardFails;
  int recording;
  const char* status;
  std::vector<std::string> messages;
  // Also decides how many of the two events sent at the end get recorded.
  std::size_t hooksLeft;
};

class RecorderHookFailureTest : public RecorderTest, public ::testing::WithParamInterface<HookFailureCase> {};

// The two hooks do not weigh the same. Without the mouse hook the recording goes on with keys
// alone; without the keyboard hook it does not start, and a mouse hook already installed is
// removed again.
TEST_P(RecorderHookFailureTest, ReportsTheCodeAndLeavesNoLoneHook) {
  const HookFailureCase& c = GetParam();
  // The message shows the error code in hexadecimal: ERROR_NOT_SUPPORTED is 50, shown as 0x32, and
  // ERROR_ACCESS_DENIED is 5.
  if (c.mouseFails) hooks().FailNextInstall(WH_MOUSE_LL, ERROR_NOT_SUPPORTED);
  if (c.keyboardFails) hooks().FailNextInstall(WH_KEYBOARD_LL, ERROR_ACCESS_DENIED);
  // The boxes open inside StartRecording, so one answer for each expected message has to be
  // waiting by then.
  for (std::size_t i = 0; i < c.messages.size(); ++i) Answer(IDOK);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    std::vector<std::string> shown;
    // Comparing the whole list checks the order and the number of the messages, not just the last
    // one.
    for (const auto& box : windows().MessageBoxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(dlg.m_bRecording, c.recording);
    EXPECT_EQ(w.Text(IDC_STATUS), c.status);
    EXPECT_EQ(hooks().Installed(), c.hooksLeft);
    // With the keyboard hook left, the click is lost and the key is recorded, giving one event;
    // with no hook left there are none.
    hooks().Mouse(WM_LBUTTONDOWN, {1, 1}, 10);
    hooks().Key(WM_KEYDOWN, 0x41, 20);
    EXPECT_EQ(dlg.m_recording.size(), c.hooksLeft == 0 ? 0u : 1u);
  });
}

// In "Both" the mouse message comes first and the keyboard message still follows, so a failed
// mouse hook does not stop the attempt at the other. The last argument turns each name into the
// test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderHookFailureTest,
    ::testing::Values(
        HookFailureCase{"MouseOnly", true, false, 1, "레코딩 중...", {"Failed to hook system: Error No 0x32"}, 1},
        HookFailureCase{"KeyboardOnly", false, true, 0, "녹화 안됨", {"Failed to hook system: Error No 0x5"}, 0},
        HookFailureCase{"Both", true, true, 0, "녹화 안됨",
                        {"Failed to hook system: Error No 0x32", "Failed to hook system: Error No 0x5"}, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RecorderTest, ASequenceFileIsGivenUpOnlyWhenTheUserSaysYes) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // The sequence is set up in memory, with a row put in by hand, so that the clearing after Yes
    // can be seen in the list as well as in the data.
    dlg.m_nFileKind = kFileSequence;
    dlg.m_sequence = {Rec(5, 5, 100, 513)};
    dlg.m_listSequence.InsertItem(0, "5");
    Answer(IDNO);
    StartRecording(dlg, w);
    EXPECT_EQ(LastBox().text, "시퀀스 파일이 레코딩 파일로 바뀝니다. 계속 하시겠습니까?\n새로운 파일을 이용하는 것을 권장합니다.");
    EXPECT_EQ(LastBox().caption, "경고");
    EXPECT_EQ(LastBox().type, MB_YESNO);
    // The mode button moves to recording even when the answer is No; the entries, the hooks and
    // the recording state stay as they were.
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE));
    EXPECT_EQ(dlg.m_bRecording, 0);
    EXPECT_EQ(dlg.m_sequence.size(), 1u);
    EXPECT_EQ(hooks().Installed(), 0u);

    Answer(IDYES);
    w.Click(IDC_RECORD);
    EXPECT_EQ(dlg.m_bRecording, 1);
    EXPECT_TRUE(dlg.m_sequence.empty());
    EXPECT_TRUE(w.Control(IDC_SEQUENCE_LIST).rows.empty());
    // The entries go at once but the kind does not change yet; it is kFileRecording once F10 has
    // saved, as the first test checks.
    EXPECT_EQ(dlg.m_nFileKind, kFileSequence);
    w.Click(IDCANCEL);
  });
}

TEST_F(RecorderTest, WhereNothingCanBeRecordedRecordSaysSoAndChangesNothing) {
  // Stands for a desktop session in which the input of other programs cannot be seen.
  desktop().SetInputRecordingAvailable(false);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    // A sequence file, whose question and clearing must not come first; and no file at all.
    for (const std::string& file : {path_, std::string()}) {
      dlg.m_nFileKind = kFileSequence;
      dlg.m_sequence = {Rec(5, 5, 100, 513)};
      dlg.m_recording = {Rec(1, 2, 0, WM_LBUTTONDOWN)};
      dlg.m_strFilePath = file;
      dlg.UpdateData(FALSE);
      // Boxes add up over the two rounds, so each round checks for exactly one more.
      const size_t boxes = BoxCount();
      Answer(IDOK);
      w.Click(IDC_RECORD);
      ASSERT_EQ(BoxCount(), boxes + 1);
      EXPECT_EQ(LastBox().text,
                "이 Wayland 세션에서는 레코딩을 할 수 없습니다.\n\n"
                "Wayland에서는 다른 프로그램으로 가는 마우스 버튼과 키 입력을 Tapora가 볼 수 없습니다. 이미 만든 "
                "레코딩 파일의 재생, 반복 클릭, 시퀀스와 단축키는 그대로 쓸 수 있습니다.\n\n"
                "레코딩을 하려면 X11 세션에서 Tapora를 실행하세요.");
      EXPECT_EQ(LastBox().type, MB_OK | MB_ICONINFORMATION);
      // Holds for the round with the empty path too: the refusal comes before the file chooser
      // that a missing path would open.
      EXPECT_TRUE(windows().FileDialogs().empty());
      // Unlike an answer of No to the sequence question, this refusal does not even move the mode
      // button.
      EXPECT_FALSE(w.Checked(IDC_RECORD_MODE));
      EXPECT_EQ(dlg.m_sequence.size(), 1u);
      EXPECT_EQ(dlg.m_recording.size(), 1u);
      EXPECT_EQ(dlg.m_bRecording, 0);
      EXPECT_EQ(hooks().Installed(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
  });
}

TEST_F(RecorderTest, WithoutAFileTheChooserOpensAndNothingRecords) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    // Cancelling leaves no path, so there is nothing to record into and no hook is installed.
    windows().CancelNextFile();
    w.Click(IDC_RECORD);
    EXPECT_EQ(windows().FileDialogs().size(), 1u);
    EXPECT_EQ(dlg.m_bRecording, 0);
    EXPECT_EQ(hooks().Installed(), 0u);
  });
}

TEST_F(RecorderTest, WhileRecordingTheRecordAndPickCommandsAreRefused) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    // Each press needs its own answer, because each one opens the busy box again.
    for (int id : {IDC_RECORD, IDC_PICK_FIXED, IDC_PICK_ENTRY}) {
      Answer(IDOK);
      w.Click(id);
      EXPECT_EQ(LastBox().text, kBusy);
    }
    EXPECT_TRUE(w.Checked(IDC_RECORD_MODE));
    // The pick commands start nothing behind the message: the mouse has not been captured.
    EXPECT_FALSE(hooks().Captured());
    w.Click(IDCANCEL);
  });
}

TEST_F(RecorderTest, LeavingDuringARecordingRemovesTheHooksAndSavesNothing) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    hooks().Mouse(WM_LBUTTONDOWN, {1, 1}, 10);
    w.Click(IDCANCEL);
    EXPECT_EQ(hooks().Installed(), 0u);
  });
  // Closing is not the same as F10: the event already recorded is dropped and the file is never
  // created.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RecorderTest, F10WithoutARecordingDoesNothing) {
  RunMainWindow([](CTaporaDlg&, Window&) {
    // The hotkey is answered although nothing is being recorded, but it opens no "Recording
    // Stopped" box; no answer is queued for one.
    EXPECT_TRUE(keyboard().PressHotKey(0, 0x79));
    EXPECT_EQ(BoxCount(), 0u);
  });
}

TEST_F(RecorderTest, ASaveThatFailsKeepsTheEventsAndTheProgramGoesOn) {
  // The folder does not exist, so the file cannot be created when F10 saves.
  path_ = dir_ / "missing/rec.tpr";
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartRecording(dlg, w);
    hooks().Mouse(WM_LBUTTONDOWN, {1, 1}, 10);
    // The order matters: the stop message comes first, and the error of the save follows it.
    Answer(IDOK);  // Recording Stopped
    Answer(IDOK);  // the file error
    EXPECT_TRUE(keyboard().PressHotKey(0, 0x79, 20));
    EXPECT_EQ(BoxCount(), 2u);
    EXPECT_NE(LastBox().text.find("rec.tpr"), std::string::npos) << LastBox().text;
    // The recording is over and its hooks are gone even though the save failed; otherwise every
    // later command would meet the busy message.
    EXPECT_EQ(dlg.m_bRecording, 0);
    EXPECT_EQ(hooks().Installed(), 0u);
    EXPECT_EQ(dlg.m_recording.size(), 1u);
  });
}

}  // namespace
