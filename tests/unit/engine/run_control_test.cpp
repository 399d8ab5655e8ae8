// Start, Stop and the repeat-click loop: the exact packets and their virtual times.
#include <thread>

#include "engine/input_synthesis.h"
#include "support/main_window_test.h"

namespace {
using std::chrono::milliseconds;

class RunControlTest : public MainWindowTest {
 protected:
  static void SetInterval(CTaporaDlg& dlg, UINT seconds, UINT hundredths) {
    dlg.m_nSeconds = seconds;
    dlg.m_nHundredths = hundredths;
    dlg.UpdateData(FALSE);
  }
  static std::vector<long long> SentTimesMs() {
    std::vector<long long> times;
    for (const auto& s : Sent()) times.push_back(std::chrono::duration_cast<milliseconds>(s.at).count());
    return times;
  }
};

TEST_F(RunControlTest, ModeZeroClicksAtTheCursorAtOnceAndThenEveryInterval) {
  desktop().SetCursorPos({960, 540});
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_START);
    EXPECT_FALSE(w.Enabled(IDC_START));
    EXPECT_TRUE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_dwStartTick, 0u);
    scheduler().AdvanceMs(999);
    EXPECT_EQ(Sent().size(), 1u);
    scheduler().AdvanceMs(1);
    ASSERT_EQ(Sent().size(), 2u);
    for (const auto& s : Sent()) {
      EXPECT_EQ(s.packet.type, INPUT_MOUSE);
      EXPECT_EQ(s.packet.mi.dwFlags, 0x0006u) << "the buttons alone";
      EXPECT_EQ(s.packet.mi.dx, 0);
      EXPECT_EQ(s.packet.mi.dy, 0);
      EXPECT_EQ(s.packet.mi.mouseData, 0u);
      EXPECT_EQ(s.packet.mi.time, 0u);
    }
    EXPECT_EQ(desktop().CursorPos(), (POINT{960, 540}));  // clicking at the cursor does not move it
  });
}

// The user moves the pointer during the run, also just before a click is due: every click lands
// where the pointer is at its moment, and nothing moves the pointer back. However the cursor reads
// (slow, not at all), the clicks keep their times: it is never read.
TEST_F(RunControlTest, ModeZeroClicksWhereThePointerIsAtEachClickAndNeverMovesItBack) {
  const struct {
    const char* name;
    milliseconds readCost;
    bool readable;
  } desktops[] = {
      {"at once", milliseconds(0), true},
      {"a busy X server", milliseconds(2), true},
      {"the pointer on no screen", milliseconds(0), false},
      {"a round of overlays on Wayland", milliseconds(30), true},
  };
  // When the user puts the pointer where (virtual ms); the clicks fall due every 100 ms.
  const struct {
    long long atMs;
    POINT to;
  } moves[] = {{50, {10, 20}}, {98, {1919, 1079}}, {199, {700, 300}}, {299, {5, 5}}};
  for (const auto& d : desktops) {
    SCOPED_TRACE(d.name);
    scheduler().Reset();
    desktop().Reset();
    desktop().SetCursorReadCost(d.readCost);
    desktop().SetCursorReadable(d.readable);
    desktop().SetCursorPos({960, 540});
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      SetInterval(dlg, 0, 10);
      w.Click(IDC_START);
      long long now = 0;
      for (const auto& m : moves) {
        scheduler().AdvanceMs(m.atMs - now);
        now = m.atMs;
        desktop().SetCursorPos(m.to);
      }
      scheduler().AdvanceMs(350 - now);
      w.Click(IDC_STOP);
      EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 100, 200, 300}));
      for (const auto& sent : Sent()) EXPECT_EQ(sent.packet, MousePacket(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 0));
      desktop().SetCursorReadable(true);
      EXPECT_EQ(desktop().CursorPos(), (POINT{5, 5})) << "the pointer stays where the user put it";
    });
  }
}

TEST_F(RunControlTest, ModeOneDoubleRightClickIsTwoIdenticalPacketsAtTheFixedPosition) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    dlg.m_nFixedX = 100;
    dlg.m_nFixedY = 200;
    dlg.UpdateData(FALSE);
    w.Click(IDC_FIXED_MODE);
    w.Select(IDC_BUTTON, 1);
    w.Select(IDC_CLICK_TYPE, 1);
    SetInterval(dlg, 0, 50);
    w.Click(IDC_START);
    scheduler().AdvanceMs(500);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 0, 500, 500}));
    for (const auto& s : sent) EXPECT_EQ(s.packet, MousePacket(0x8019, 3415, 12147));
  });
}

TEST_F(RunControlTest, AFixedPositionLeftOfTheScreenIsScaledAsUnsigned) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    dlg.m_nFixedX = 4294967196u;  // -100 as picked on a monitor to the left
    dlg.UpdateData(FALSE);
    EXPECT_EQ(w.Text(IDC_FIXED_X), "4294967196");
    w.Click(IDC_FIXED_MODE);
    w.Click(IDC_START);
    scheduler().Settle();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].packet.mi.dx, std::numeric_limits<LONG>::min());
    EXPECT_EQ(Sent()[0].packet.mi.dy, 0);
  });
}

TEST_F(RunControlTest, OptionsChangedDuringARunActAtTheNextClick) {
  desktop().SetCursorPos({960, 540});
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 10);
    w.Click(IDC_START);
    scheduler().AdvanceMs(50);
    w.Select(IDC_BUTTON, 1);
    scheduler().AdvanceMs(50);
    dlg.m_nFixedX = 10;
    dlg.UpdateData(FALSE);
    w.Click(IDC_FIXED_MODE);
    scheduler().AdvanceMs(100);
    w.Click(IDC_RECORD_MODE);  // no position of its own: the last one stays in the packet
    scheduler().AdvanceMs(100);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].packet, MousePacket(0x0006, 0, 0));
    EXPECT_EQ(sent[1].packet, MousePacket(0x0018, 0, 0));
    EXPECT_EQ(sent[2].packet, MousePacket(0x8019, 341, 0));
    EXPECT_EQ(sent[3].packet, MousePacket(0x8019, 341, 0));
  });
}

TEST_F(RunControlTest, StartRefusesAZeroIntervalInTheClickModesOnly) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.SpinDown(IDC_SPIN_SECONDS);  // 1 s and 0 -> 0 and 0
    for (int mode : {IDC_CLICK_MODE, IDC_FIXED_MODE}) {
      w.Click(mode);
      Answer(IDOK);
      w.Click(IDC_START);
      EXPECT_EQ(LastBox().text, "0초 간격으로 실행 할 수 없습니다.");
      EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
      EXPECT_EQ(dlg.m_nInterval, 0u);
      EXPECT_TRUE(w.Enabled(IDC_START));
      EXPECT_FALSE(w.Enabled(IDC_STOP));
      EXPECT_EQ(g_bRunning, 0);
      EXPECT_EQ(scheduler().LiveThreads(), 0u);
    }
    // The play modes do not use the interval; until they can play, their run ends at once.
    for (int mode : {IDC_RECORD_MODE, IDC_SEQUENCE_MODE}) {
      w.Click(mode);
      w.Click(IDC_START);
      scheduler().Settle();
      EXPECT_EQ(g_bRunning, 0);
      EXPECT_TRUE(w.Enabled(IDC_START));
      EXPECT_FALSE(w.Enabled(IDC_STOP));
    }
    EXPECT_TRUE(Sent().empty());
  });
}

TEST_F(RunControlTest, StartDuringARunRereadsTheIntervalAndStartsNoSecondWorker) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_START);  // 1 s
    scheduler().AdvanceMs(300);
    SetInterval(dlg, 0, 20);
    dlg.OnBnClickedStart();  // as the start hotkey would
    EXPECT_EQ(dlg.m_nInterval, 20u);
    scheduler().AdvanceMs(300);
    // Already past 20 ticks since the last click: the new interval clicks at the next tick,
    // then every 200 ms.
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 320, 520}));
    SetInterval(dlg, 1, 0);
    dlg.OnBnClickedStart();
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 320, 520, 1520}));
  });
}

TEST_F(RunControlTest, AZeroIntervalGivenDuringARunStopsTheClicksInsteadOfFlooding) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 10);
    w.Click(IDC_START);
    SetInterval(dlg, 0, 0);
    dlg.OnBnClickedStart();
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(g_bRunning, 1);
  });
}

TEST_F(RunControlTest, StopEndsTheWorkerWithinOneSliceAndSetsTheStatusFromTheRecording) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 1);
    w.Click(IDC_START);
    scheduler().AdvanceMs(35);
    EXPECT_EQ(Sent().size(), 4u);
    dlg.m_recording.resize(3);
    w.Click(IDC_STOP);
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_strStatus.Get(), "3 개");
    EXPECT_EQ(w.Text(IDC_STATUS), "녹화 안됨");  // the label waits for the next write
    scheduler().AdvanceMs(10);
    EXPECT_EQ(scheduler().LiveThreads(), 0u);
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(Sent().size(), 4u);
    dlg.UpdateData(FALSE);
    EXPECT_EQ(w.Text(IDC_STATUS), "3 개");
  });
}

TEST_F(RunControlTest, StopWhileIdleLeavesTheIdleState) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    dlg.OnBnClickedStop();
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_strStatus.Get(), "녹화 안됨");
  });
}

TEST_F(RunControlTest, StopAndStartInOneSliceNeverLeaveTwoWorkersClicking) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 1);
    w.Click(IDC_START);
    scheduler().AdvanceMs(5);
    w.Click(IDC_STOP);
    w.Click(IDC_START);  // the old worker has not looked at the flag yet
    const auto restart = scheduler().Now();
    scheduler().AdvanceMs(100);
    std::vector<long long> after;
    std::vector<long long> want;
    for (const auto& s : Sent()) {
      if (s.at >= restart) after.push_back(std::chrono::duration_cast<milliseconds>(s.at - restart).count());
    }
    for (long long t = 0; t <= 100; t += 10) want.push_back(t);
    EXPECT_EQ(after, want);  // one worker: one click a tick
  });
}

// The clock runs on another thread while the window thread changes the options the worker reads
// at every click, so that a race between them shows under ThreadSanitizer.
TEST_F(RunControlTest, OptionsChangedWhileTheWorkerClicksAreSharedSafely) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 1);
    w.Click(IDC_START);
    std::thread clock([] { scheduler().AdvanceMs(2000); });  // the repeat loop carries no calls
    for (int i = 0; i < 2000; ++i) {
      w.Select(IDC_BUTTON, i % 2);
      w.Select(IDC_CLICK_TYPE, i % 2);
      w.Click(i % 2 ? IDC_FIXED_MODE : IDC_CLICK_MODE);
    }
    clock.join();
    EXPECT_GE(Sent().size(), 201u);
  });
}

// Stop on the worker thread, as a playback that does not repeat calls it.
UINT StopFromWorker(void*) {
  Sleep(20);
  g_pMainDlg->OnBnClickedStop();
  return 0;
}

TEST_F(RunControlTest, StopFromTheWorkerThreadReachesTheButtons) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_START);
    g_bRunning = 0;  // swap the repeat loop for a worker that ends the run itself
    dlg.m_pWorkerThread->Join();
    g_bRunning = 1;
    EXPECT_TRUE(w.Enabled(IDC_STOP));
    dlg.m_pWorkerThread = AfxBeginThread(StopFromWorker, &dlg);
    scheduler().AdvanceMs(20);
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
  });
}

// A worker that would wait for its own end (directly, or through a call it carries to the window
// thread) stops the program with a message instead of hanging it.
UINT JoinItself(void*) {
  g_pMainDlg->m_pWorkerThread->Join();
  return 0;
}
UINT JoinItselfFromTheWindowThread(void*) {
  g_pMainDlg->Invoke([] { g_pMainDlg->m_pWorkerThread.reset(); });
  return 0;
}

using RunControlDeathTest = RunControlTest;

TEST_F(RunControlDeathTest, AWorkerCannotWaitForItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (AFX_THREADPROC proc : {JoinItself, JoinItselfFromTheWindowThread}) {
    EXPECT_DEATH(RunMainWindow([proc](CTaporaDlg& dlg, Window&) {
                   dlg.m_pWorkerThread = AfxBeginThread(proc, &dlg);
                   scheduler().Settle();
                 }),
                 "waited for itself");
  }
}

TEST_F(RunControlTest, TheScheduleDoesNotDriftWhenEachClickTakesTime) {
  desktop().SetInjectCost(milliseconds(3));
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 1);
    w.Click(IDC_START);
    scheduler().AdvanceMs(2 * 60 * 1000);  // two minutes at a click every tick
    const auto times = SentTimesMs();
    ASSERT_EQ(times.size(), 12001u);
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(times[i], static_cast<long long>(i) * 10);
  });
}

// The first click holds the loop for stallMs; expected are the times of the clicks, in virtual ms.
struct StallCase {
  UINT intervalMs;
  long long stallMs;
  std::vector<long long> expected;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << "every " << c.intervalMs << " ms, stall " << c.stallMs << " ms"; }

class RepeatAfterStallTest : public RunControlTest, public testing::WithParamInterface<StallCase> {};

TEST_P(RepeatAfterStallTest, OneMissedClickGoesOutAtOnceAndThePaceGoesOnOnTheGrid) {
  const StallCase& c = GetParam();
  desktop().SetInjectCost(milliseconds(c.stallMs));
  RunMainWindow([&c](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, c.intervalMs / 1000, c.intervalMs % 1000 / 10);
    w.Click(IDC_START);
    scheduler().Settle();  // the first click is on its way and holds the loop
    desktop().SetInjectCost(milliseconds(0));
    scheduler().AdvanceMs(c.expected.back());
    w.Click(IDC_STOP);
    EXPECT_EQ(SentTimesMs(), c.expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, RepeatAfterStallTest,
    testing::Values(
        // Late by less than a tick: that click goes out at once, the next one on the grid.
        StallCase{10, 15, {0, 15, 20, 30, 40}},
        // 29 ticks missed at 1/100 s: one click at once, no burst, then every tick.
        StallCase{10, 300, {0, 300, 310, 320, 330, 340}},
        // A click fell due during the stall: it goes out at once, and the next one on its grid point.
        StallCase{1000, 1500, {0, 1500, 2000, 3000}},
        // Three fell due: still one.
        StallCase{500, 1700, {0, 1700, 2000, 2500, 3000}},
        // None fell due: the next one on time.
        StallCase{1000, 900, {0, 1000, 2000, 3000}}));

TEST_F(RunControlTest, ALoopThatStallsAtEveryClickNeverBursts) {
  desktop().SetInjectCost(milliseconds(1505));  // every click stalls the loop for 1.5 s
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetInterval(dlg, 0, 1);
    w.Click(IDC_START);
    scheduler().AdvanceMs(4600);
    w.Click(IDC_STOP);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 1505, 3010, 4515}));
  });
}

}  // namespace
