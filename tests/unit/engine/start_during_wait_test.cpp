// A run that the start hotkey begins while a command waits on the window thread: the command goes
// on afterwards and changes the lists, and the run plays them as they were at Start.
#include <unistd.h>

#include <string>

#include "framework/file.h"
#include "framework/message_time.h"
#include "platform/hotkeys.h"
#include "recorder/recorder.h"
#include "storage/action_file.h"
#include "support/playback_test.h"

namespace {

// Each test puts a list into the dialog, opens a wait (file chooser, message box or pick) and
// presses the hotkey inside it through StartByHotkey. The command then finishes, and its effect on
// the dialog's lists is checked before the virtual clock moves on, so most of the run is still to
// play at that point. Advancing 2000 ms lets the run, which does not repeat, reach its end, and
// the sent packets are compared with the list as it stood at the hotkey. The action files come
// from WriteFile, and each test unlinks its own.
constexpr UINT kF2 = 0x71;

class StartDuringAWaitTest : public PlaybackTest {
 protected:
  // Serves both as the callback run inside a chooser or message box and as a direct call during a
  // pick. The flag is checked before returning, so the start must have been handled while the wait
  // was still open.
  static void StartByHotkey() {
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 1) << "the hotkey started a run while the command waited";
  }
  // The process id in the name keeps test processes running side by side off each other's files.
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
  // caller must unlink the returned path.
  static std::string WriteFile(const std::string& name, char kind, const std::vector<ActionRecord>& records) {
    const std::string path = testing::TempDir() + "tapora-" + std::to_string(getpid()) + "-" + name;
    CFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeReplace));
    WriteActionFile(file, kind, records);
    file.Close();
    return path;
  }
};

TEST_F(StartDuringAWaitTest, AStartWhileBrowseChoosesAFilePlaysTheListsAsTheyWereAtStart) {
  struct Case {
    const char* name;
    int mode;
    bool sequence;
    std::vector<ActionRecord> before;
    std::vector<INPUT> played;
    // Decides which list the load replaces, independently of the mode: in the last case the
    // recording is replaced while the sequence plays.
    char chosenKind;
  };
  const Case cases[] = {
      {"a recording, and a sequence file chosen", IDC_RECORD_MODE, false,
       {Record(1, 2, 0, 513), Record(1, 2, 100, 514), Key(65, 200, false), Key(65, 300, true)},
       {RecordingPacket(Record(1, 2, 0, 513)), RecordingPacket(Record(1, 2, 100, 514)), KeyPacket(65, false),
        KeyPacket(65, true)},
       kActionFileSequence},
      // The file has fewer rows than the run plays: the rows it highlights are not there.
      {"a sequence, and a shorter sequence file chosen", IDC_SEQUENCE_MODE, true,
       {Click(1, 2, 513, 2, 10), Click(3, 4, 516, 1, 10), Click(5, 6, 513, 1, 10)},
       {ClickAt(0x8007, 1, 2), ClickAt(0x8007, 1, 2), ClickAt(0x8019, 3, 4), ClickAt(0x8007, 5, 6)},
       kActionFileSequence},
      {"a sequence, and a recording file chosen", IDC_SEQUENCE_MODE, true,
       {Click(1, 2, 513, 2, 10), Click(3, 4, 516, 1, 10)},
       {ClickAt(0x8007, 1, 2), ClickAt(0x8007, 1, 2), ClickAt(0x8019, 3, 4)},
       kActionFileRecording},
  };
  // Position, button and count differ from every entry in the cases, so a packet taken from the
  // loaded file would show in the comparison.
  const std::vector<ActionRecord> chosen = {Click(9, 9, 516, 7, 1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().ClearSent();
    const std::string path = WriteFile("chosen.tpr", c.chosenKind, chosen);
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      SetRepeat(w, false);
      (c.sequence ? dlg.m_sequence : dlg.m_recording) = c.before;
      if (c.sequence) {
        // Assigning m_sequence adds no rows to the list control, so one placeholder per entry is
        // inserted by hand.
        for (std::size_t i = 0; i < c.before.size(); ++i) dlg.m_listSequence.InsertItem(static_cast<int>(i), "row");
      }
      w.Click(c.mode);
      windows().ChooseNextFile(path, StartByHotkey);
      w.Click(IDC_BROWSE);
      // Without this check a load that never happened would leave the old list in place, and the
      // packet comparison would prove nothing.
      EXPECT_EQ(c.chosenKind == kActionFileSequence ? dlg.m_sequence : dlg.m_recording, chosen) << "the file loaded";
      // The longest sequence here is four clicks with 100 ms after each, 400 ms in all, so the run
      // is over well before this.
      scheduler().AdvanceMs(2000);
      EXPECT_EQ(SentPackets(), c.played);
      EXPECT_EQ(g_bRunning, 0) << "the run ended at the end of its list";
      EXPECT_TRUE(w.Enabled(IDC_START));
    });
    unlink(path.c_str());
  }
}

// The record command's question: the command goes on to empty the recording the run plays.
TEST_F(StartDuringAWaitTest, AStartDuringTheRecordQuestionPlaysTheRecordingAsItWasAtStart) {
  const std::string path = WriteFile("question.tpr", kActionFileSequence, {Click(9, 9, 516, 1, 1)});
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    dlg.m_strFilePath = path;
    dlg.m_nFileKind = kFileSequence;
    dlg.m_recording = {Record(1, 2, 0, 513), Record(1, 2, 100, 514)};
    // Copies the members into the controls, so that a handler reading the controls back does not
    // replace the path with old text.
    dlg.UpdateData(FALSE);
    windows().AnswerNextMessageBox(IDYES, StartByHotkey);
    w.Click(IDC_RECORD);
    EXPECT_EQ(dlg.m_bRecording, 1);
    EXPECT_TRUE(dlg.m_recording.empty()) << "the record command went on after the question";
    scheduler().AdvanceMs(2000);
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{RecordingPacket(Record(1, 2, 0, 513)),
                                                 RecordingPacket(Record(1, 2, 100, 514))}));
  });
  unlink(path.c_str());
}

// The box at the end of a recording: the save and the reload after it replace the recording.
TEST_F(StartDuringAWaitTest, AStartDuringTheEndOfARecordingPlaysWhatWasRecordedAtStart) {
  // The file starts with no records, so the two found after the reload can only come from the
  // save.
  const std::string path = WriteFile("recorded.tpr", kActionFileRecording, {});
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    dlg.m_strFilePath = path;
    dlg.UpdateData(FALSE);
    w.Click(IDC_RECORD);
    // Hook times become offsets from the first event: 5000 and 5100 are expected as 0 and 100.
    hooks().Mouse(WM_LBUTTONDOWN, {3, 4}, 5000);
    hooks().Mouse(WM_LBUTTONUP, {3, 4}, 5100);
    windows().AnswerNextMessageBox(IDOK, StartByHotkey);
    {
      framework::MessageTimeScope f10(6000);
      dlg.EndRecording();
    }
    EXPECT_EQ(dlg.m_recording.size(), 2u) << "the recording was saved and read back";
    scheduler().AdvanceMs(2000);
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{RecordingPacket(Record(3, 4, 0, 513)),
                                                 RecordingPacket(Record(3, 4, 100, 514))}));
  });
  unlink(path.c_str());
}

// A pick for an entry: its completion appends to the sequence the run plays.
TEST_F(StartDuringAWaitTest, AStartDuringAPickPlaysTheSequenceAsItWasAtStart) {
  const std::string path = WriteFile("picked.tpr", kActionFileSequence, {Click(1, 2, 513, 1, 10)});
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    dlg.m_strFilePath = path;
    dlg.m_nFileKind = kFileSequence;
    dlg.m_sequence = {Click(1, 2, 513, 1, 10)};
    dlg.m_listSequence.InsertItem(0, "row");
    dlg.UpdateData(FALSE);
    w.Click(IDC_PICK_ENTRY);
    StartByHotkey();
    // The release completes the pick, which has stayed open since the click on the button.
    hooks().ReleaseButton(WM_LBUTTONUP, {50, 60});
    EXPECT_EQ(dlg.m_sequence.size(), 2u) << "the pick added its entry";
    scheduler().AdvanceMs(2000);
    // A second packet here would mean that the run had read the grown list.
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{ClickAt(0x8007, 1, 2)}));
  });
  unlink(path.c_str());
}

}  // namespace
