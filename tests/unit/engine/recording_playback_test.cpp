// Replaying a recording: every record at its time from the start of the pass, the progress text,
// the repeat gap, what is left held when a run ends, and the copy a run plays.
#include <csignal>
#include <thread>

#include "framework/program_ending.h"
#include "support/playback_test.h"

namespace {

class RecordingPlaybackTest : public PlaybackTest {
 protected:
  static void StartReplay(CTaporaDlg& dlg, Window& w, std::vector<ActionRecord> records) {
    dlg.m_recording = std::move(records);
    w.Click(IDC_RECORD_MODE);
    w.Click(IDC_START);
  }
};

TEST_F(RecordingPlaybackTest, EachRecordLeavesAtItsTimeFromThePassStartOnePerStep) {
  const std::vector<ActionRecord> records = {
      Record(500, 300, 0, 513), Record(500, 300, 120, 514), Record(10, 20, 120, 516),
      Record(10, 20, 125, 517), Key(65, 500, false),       Key(65, 500, true),
  };
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartReplay(dlg, w, records);
    scheduler().Settle();
    EXPECT_EQ(w.Text(IDC_STATUS), "0 번 레코딩 실행 중...");
    scheduler().AdvanceMs(120);
    EXPECT_EQ(w.Text(IDC_STATUS), "1 번 레코딩 실행 중...");
    scheduler().AdvanceMs(1000);
    // Records due together leave 1 ms apart, in list order; lateness never carries to the next.
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 120, 121, 125, 500, 501}));
    std::vector<INPUT> want;
    for (const ActionRecord& r : records) want.push_back(RecordingPacket(r));
    EXPECT_EQ(SentPackets(), want);
    // The pass ended unticked: Stop ran on the worker, and the label kept the last progress line.
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_strStatus.Get(), "6 개");
    EXPECT_EQ(w.Text(IDC_STATUS), "5 번 레코딩 실행 중...");
    EXPECT_EQ(scheduler().LiveThreads(), 0u);
  });
}

TEST_F(RecordingPlaybackTest, TickedPassesRepeatAfterTheGapUntilTheBoxIsUnticked) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    dlg.m_nRepeatGap = 10;  // 100 ms
    dlg.UpdateData(FALSE);
    StartReplay(dlg, w, {Record(1, 1, 0, 513), Record(1, 1, 30, 514)});
    scheduler().AdvanceMs(140);
    EXPECT_EQ(dlg.m_dwStartTick, 130u);
    scheduler().AdvanceMs(130);
    SetRepeat(w, false);  // during the third pass: it completes, then the run ends
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 30, 130, 160, 260, 290}));
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
  });
}

TEST_F(RecordingPlaybackTest, AStopIsNoticedWithinOneSliceWhileWaitingAndDuringTheGap) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    dlg.m_nRepeatGap = 100;
    dlg.UpdateData(FALSE);
    StartReplay(dlg, w, {Record(1, 1, 0, 513), Record(1, 1, 10000, 514)});
    scheduler().AdvanceMs(3000);  // waiting for the second record
    w.Click(IDC_STOP);
    scheduler().AdvanceMs(10);
    EXPECT_EQ(scheduler().LiveThreads(), 0u);

    desktop().ClearSent();
    w.Click(IDC_START);
    scheduler().AdvanceMs(10500);  // in the gap after the first pass
    w.Click(IDC_STOP);
    EXPECT_EQ(dlg.m_strStatus.Get(), "2 개");
    dlg.m_recording.clear();  // a second Stop from the worker would now say "녹화 안됨"
    scheduler().AdvanceMs(10);
    EXPECT_EQ(scheduler().LiveThreads(), 0u);
    EXPECT_EQ(dlg.m_strStatus.Get(), "2 개");
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{3010, 13010}));
  });
}

TEST_F(RecordingPlaybackTest, AnEmptyRecordingEndsTheRunAtOnce) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    StartReplay(dlg, w, {});
    EXPECT_TRUE(w.Enabled(IDC_STOP));
    scheduler().Settle();
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_strStatus.Get(), "녹화 안됨");
    EXPECT_TRUE(Sent().empty());
  });
}

TEST_F(RecordingPlaybackTest, HeldKeysGetNoRepeatsFromTheDesktopAndRecordedRepeatsArriveAsRepeats) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    // A held A, with the two repeats the user's keyboard made while recording.
    StartReplay(dlg, w, {Key(65, 0, false), Key(65, 500, false), Key(65, 533, false), Key(65, 600, true)});
    scheduler().Settle();
    EXPECT_FALSE(desktop().SyntheticKeyRepeat());
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{KeyPacket(65, false), KeyPacket(65, true), KeyPacket(65, false),
                                                 KeyPacket(65, true), KeyPacket(65, false), KeyPacket(65, true)}));
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 500, 500, 533, 533, 600}));
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(desktop().SyntheticKeyRepeat());
  });
}

TEST_F(RecordingPlaybackTest, ADesktopThatCannotStopRepeatsStillReplays) {
  desktop().SetKeyRepeatControllable(false);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartReplay(dlg, w, {Key(65, 0, false), Key(65, 20, true)});
    scheduler().AdvanceMs(100);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 20}));
    EXPECT_TRUE(desktop().SyntheticKeyRepeat());
  });
}

// However a run ends, what the replay pressed and did not release is released, latest first, and
// nothing else; the desktop's key repeat is back as it was.
TEST_F(RecordingPlaybackTest, EveryWayARunEndsReleasesWhatTheReplayHolds) {
  const std::vector<ActionRecord> records = {
      Key(0x11, 0, false),       Key(65, 10, false),        Key(65, 20, true),
      Record(500, 300, 30, 513), Record(10, 20, 40, 516),   Key(66, 50, false),
      Key(67, 2000, false),
  };
  const std::vector<INPUT> released = {KeyPacket(66, true), MousePacket(MOUSEEVENTF_RIGHTUP, 0, 0),
                                       MousePacket(MOUSEEVENTF_LEFTUP, 0, 0), KeyPacket(0x11, true)};
  struct Case {
    const char* name;
    bool endOfPlayback;
    void (*end)(CTaporaDlg&, Window&);
  };
  const Case cases[] = {
      {"Stop button", false, [](CTaporaDlg&, Window& w) { w.Click(IDC_STOP); }},
      {"stop hotkey", false, [](CTaporaDlg& dlg, Window&) { dlg.OnBnClickedStop(); }},
      {"leaving the program", false, [](CTaporaDlg&, Window& w) { w.Click(IDCANCEL); }},
      {"end of the playback", true, [](CTaporaDlg&, Window&) { scheduler().AdvanceMs(2000); }},
      // The session's end: the program closes as by its close box, whatever is open on top.
      {"a signal", false, [](CTaporaDlg&, Window&) { framework::EndProgram(SIGTERM); }},
      {"a signal while a message box is open", false,
       [](CTaporaDlg&, Window& w) {
         windows().AnswerNextMessageBox(IDOK, [] { framework::EndProgram(SIGHUP); });
         w.Click(IDC_RECORD);  // refused during a run, with a message
       }},
      {"a signal while a dialog is open", false,
       [](CTaporaDlg&, Window& w) {
         windows().OnNextModal(IDD_ABOUTBOX, [](Window&) { framework::EndProgram(SIGINT); });
         w.SysCommand(IDM_ABOUTBOX);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().ClearSent();
    framework::ResetProgramEnding();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      SetRepeat(w, !c.endOfPlayback);
      StartReplay(dlg, w, records);
      scheduler().AdvanceMs(55);  // between the presses and their releases
      EXPECT_FALSE(desktop().SyntheticKeyRepeat());
      c.end(dlg, w);
      if (framework::ProgramEnding()) {
        EXPECT_TRUE(w.Dialog().IsEnded());
      }
      if (!w.Dialog().IsEnded()) scheduler().AdvanceMs(10);
      EXPECT_EQ(scheduler().LiveThreads(), 0u);
    });
    std::vector<INPUT> want;
    for (std::size_t i = 0; i < (c.endOfPlayback ? 7u : 6u); ++i) want.push_back(RecordingPacket(records[i]));
    if (c.endOfPlayback) want.push_back(KeyPacket(67, true));
    want.insert(want.end(), released.begin(), released.end());
    EXPECT_EQ(SentPackets(), want);
    EXPECT_TRUE(desktop().KeysDown().empty());
    EXPECT_TRUE(desktop().ButtonsDown().empty());
    EXPECT_TRUE(desktop().SyntheticKeyRepeat());
  }
}

TEST_F(RecordingPlaybackTest, ARecordingChangedDuringARunDoesNotChangeWhatPlays) {
  const std::vector<ActionRecord> records = {Record(1, 2, 0, 513), Record(1, 2, 100, 514), Key(65, 200, false),
                                             Key(65, 300, true)};
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartReplay(dlg, w, records);
    scheduler().AdvanceMs(50);
    // What a command waiting on the window thread could do meanwhile: rewrite, grow (new storage), empty.
    dlg.m_recording[1] = Record(9, 9, 60, 516);
    for (int i = 0; i < 1000; ++i) dlg.m_recording.push_back(Record(i, i, 0, 516));
    scheduler().AdvanceMs(100);
    dlg.m_recording.clear();
    scheduler().AdvanceMs(1000);
    std::vector<INPUT> want;
    for (const ActionRecord& r : records) want.push_back(RecordingPacket(r));
    EXPECT_EQ(SentPackets(), want);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 100, 200, 300}));
  });
}

TEST_F(RecordingPlaybackTest, TheScheduleDoesNotDriftWhenEachSendTakesTime) {
  desktop().SetInjectCost(std::chrono::milliseconds(3));
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartReplay(dlg, w, {Record(1, 1, 0, 513), Record(1, 1, 0, 514), Record(1, 1, 5, 513), Record(1, 1, 37, 514),
                         Record(1, 1, 120, 513), Record(1, 1, 500, 514)});
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 3, 6, 37, 120, 500}));
  });
}

// The clock runs on another thread while the window thread is busy and never yields: the replay
// keeps to its times, and the label catches up when the window thread is free again.
TEST_F(RecordingPlaybackTest, ABusyWindowThreadDoesNotHoldTheReplayUp) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    // The pass does not end meanwhile: the box is read from the window thread between passes.
    StartReplay(dlg, w, {Record(1, 1, 0, 513), Record(1, 1, 5, 514), Record(1, 1, 37, 513), Record(1, 1, 120, 514),
                         Record(1, 1, 500, 513), Record(1, 1, 500, 514), Record(1, 1, 1000, 513)});
    std::thread clock([] { scheduler().AdvanceMs(600); });
    clock.join();
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 5, 37, 120, 500, 501}));
    EXPECT_EQ(w.Text(IDC_STATUS), "녹화 안됨");
    w.Click(IDC_STOP);
    scheduler().Settle();
    EXPECT_EQ(w.Text(IDC_STATUS), "5 번 레코딩 실행 중...");
  });
}

}  // namespace
