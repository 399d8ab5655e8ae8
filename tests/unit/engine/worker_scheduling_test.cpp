// The scheduling of the timing workers: the order in which they ask for it, the name that finds
// them, normal scheduling again however a run ends, and the drop back that SIGXCPU orders.
#include <stdexcept>

#include "platform/thread.h"
#include "platform/thread_timing.h"
#include "support/playback_test.h"

namespace {
using platform::Scheduling;
using Calls = std::vector<std::string>;

class WorkerSchedulingTest : public PlaybackTest {
 protected:
  static Scheduling Now(const std::string& worker) {
    const auto state = timing().Named(worker);
    return state ? state->scheduling : Scheduling::Normal;
  }
  static bool MinimalSlack(const std::string& worker) {
    const auto state = timing().Named(worker);
    return state && state->minimalSlack;
  }
};

// Each refusal falls to the next way; the first grant ends the search. The timer slack is set
// after the policy changed (the kernel resets it then), and again after normal scheduling is back.
TEST_F(WorkerSchedulingTest, EachRefusalFallsToTheNextWayAndTheFirstGrantWins) {
  struct Case {
    std::vector<Scheduling> granted;
    Scheduling got;
    Calls calls;
  };
  const Calls end = {"SetNormal", "MinimalTimerSlack"};
  const Case cases[] = {
      {{Scheduling::Realtime, Scheduling::RealtimeKit, Scheduling::LowerNice},
       Scheduling::Realtime,
       {"SetRealtime", "MinimalTimerSlack"}},
      {{Scheduling::RealtimeKit, Scheduling::RealtimeKitHighPriority},
       Scheduling::RealtimeKit,
       {"SetRealtime", "RealtimeKitRealtime", "MinimalTimerSlack"}},
      {{Scheduling::RealtimeKitHighPriority, Scheduling::LowerNice},
       Scheduling::RealtimeKitHighPriority,
       {"SetRealtime", "RealtimeKitRealtime", "RealtimeKitHighPriority", "MinimalTimerSlack"}},
      {{Scheduling::LowerNice},
       Scheduling::LowerNice,
       {"SetRealtime", "RealtimeKitRealtime", "RealtimeKitHighPriority", "LowerNice", "MinimalTimerSlack"}},
      {{}, Scheduling::Normal,
       {"SetRealtime", "RealtimeKitRealtime", "RealtimeKitHighPriority", "LowerNice", "MinimalTimerSlack"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::SchedulingName(c.got));
    timing().Reset();
    for (const Scheduling s : c.granted) timing().Grant(s, true);
    {
      platform::TimedRun run("tapora-test");
      EXPECT_EQ(run.Got(), c.got);
      EXPECT_EQ(Now("tapora-test"), c.got);
      EXPECT_TRUE(MinimalSlack("tapora-test"));
      EXPECT_EQ(timing().Calls(), c.calls);
    }
    Calls all = c.calls;
    // Nothing to give back when nothing was granted.
    if (c.got != Scheduling::Normal) all.insert(all.end(), end.begin(), end.end());
    EXPECT_EQ(timing().Calls(), all);
    EXPECT_EQ(Now("tapora-test"), Scheduling::Normal);
    EXPECT_TRUE(MinimalSlack("tapora-test"));
  }
}

// Every worker runs real-time for the time of its run, under its own name, and is back to normal
// scheduling when the run ends, however it ends.
TEST_F(WorkerSchedulingTest, EveryWorkerIsBackToNormalSchedulingHoweverItsRunEnds) {
  struct Case {
    const char* name;
    const char* worker;
    void (*start)(CTaporaDlg&, Window&);
    void (*end)(CTaporaDlg&, Window&);
  };
  auto stop = [](CTaporaDlg&, Window& w) { w.Click(IDC_STOP); };
  auto play = [](CTaporaDlg&, Window&) { scheduler().AdvanceMs(5000); };
  auto recording = [](CTaporaDlg& dlg, Window& w) {
    dlg.m_recording = {Record(1, 1, 0, 513), Record(1, 1, 1000, 514)};
    w.Click(IDC_RECORD_MODE);
    w.Click(IDC_START);
  };
  auto sequence = [](CTaporaDlg& dlg, Window& w) {
    dlg.m_sequence = {Click(1, 1, 513, 2, 50)};
    dlg.m_listSequence.InsertItem(0, "row");
    w.Click(IDC_SEQUENCE_MODE);
    w.Click(IDC_START);
  };
  const Case cases[] = {
      {"repeat clicking, Stop", "tapora-click", [](CTaporaDlg&, Window& w) { w.Click(IDC_START); }, stop},
      {"recording, Stop", "tapora-play", recording, stop},
      {"recording, end of the list", "tapora-play", recording, play},
      {"sequence, Stop", "tapora-play", sequence, stop},
      {"sequence, end of the list", "tapora-play", sequence, play},
      {"recording, leaving the program", "tapora-play", recording, [](CTaporaDlg&, Window& w) { w.Click(IDCANCEL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timing().Reset();
    timing().Grant(Scheduling::Realtime, true);
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      SetRepeat(w, false);
      c.start(dlg, w);
      scheduler().AdvanceMs(500);
      EXPECT_EQ(g_bRunning, 1);
      EXPECT_EQ(Now(c.worker), Scheduling::Realtime);
      EXPECT_TRUE(MinimalSlack(c.worker));
      c.end(dlg, w);
      if (!w.Dialog().IsEnded()) scheduler().AdvanceMs(10);
      EXPECT_EQ(g_bRunning, 0);
      EXPECT_EQ(scheduler().LiveThreads(), 0u);
    });
    EXPECT_EQ(Now(c.worker), Scheduling::Normal);
    EXPECT_EQ(timing().Calls(), (Calls{"SetRealtime", "MinimalTimerSlack", "SetNormal", "MinimalTimerSlack"}));
  }
}

// A run left by an exception gives its scheduling back on the way out.
TEST_F(WorkerSchedulingTest, AnExceptionGivesTheSchedulingBack) {
  timing().Grant(Scheduling::RealtimeKit, true);
  bool caught = false;
  auto thread = platform::StartThread([&] {
    try {
      platform::TimedRun run("tapora-play");
      throw std::runtime_error("the desktop went away");
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  scheduler().Settle();
  thread->Join();
  EXPECT_TRUE(caught);
  EXPECT_EQ(Now("tapora-play"), Scheduling::Normal);
  EXPECT_EQ(timing().Calls(),
            (Calls{"SetRealtime", "RealtimeKitRealtime", "MinimalTimerSlack", "SetNormal", "MinimalTimerSlack"}));
}

// SIGXCPU (read on the window thread) drops the worker back; the run goes on at its pace, and the
// worker sets its timer slack again at its next wake.
TEST_F(WorkerSchedulingTest, ADropOrderedByTheWindowThreadLeavesTheRunGoingOn) {
  timing().Grant(Scheduling::Realtime, true);
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    dlg.m_nSeconds = 0;
    dlg.m_nHundredths = 1;
    dlg.UpdateData(FALSE);
    w.Click(IDC_START);
    scheduler().AdvanceMs(95);
    ASSERT_EQ(Now("tapora-click"), Scheduling::Realtime);
    platform::DropRealtime();
    EXPECT_EQ(Now("tapora-click"), Scheduling::Normal);
    EXPECT_FALSE(MinimalSlack("tapora-click"));
    scheduler().AdvanceMs(10);
    EXPECT_TRUE(MinimalSlack("tapora-click"));
    scheduler().AdvanceMs(95);
    EXPECT_EQ(g_bRunning, 1);
    EXPECT_EQ(Sent().size(), 21u);  // 0, 10, ..., 200 ms: not one click lost
    w.Click(IDC_STOP);
    scheduler().AdvanceMs(10);
  });
  EXPECT_EQ(Now("tapora-click"), Scheduling::Normal);
}

}  // namespace
