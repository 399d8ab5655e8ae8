// Playing a sequence: clicks with their counts and delays, pauses, the row of the entry that plays,
// passes repeated at once, waits on a grid of absolute deadlines, and what stops a run.
#include "support/playback_test.h"

namespace {
using std::chrono::milliseconds;

class SequencePlaybackTest : public PlaybackTest {
 protected:
  static void StartSequence(CTaporaDlg& dlg, Window& w, std::vector<ActionRecord> entries) {
    dlg.m_sequence = std::move(entries);
    dlg.m_listSequence.DeleteAllItems();
    for (std::size_t i = 0; i < dlg.m_sequence.size(); ++i) dlg.m_listSequence.InsertItem(static_cast<int>(i), "row");
    w.Click(IDC_SEQUENCE_MODE);
    w.Click(IDC_START);
  }
  static std::vector<UINT> RowStates(Window& w) { return w.RowStates(IDC_SEQUENCE_LIST); }
};

TEST_F(SequencePlaybackTest, AClickEntrySelectsItsRowThenClicksWithTheDelayAfterEachClick) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartSequence(dlg, w, {Click(100, 200, 513, 3, 50)});
    scheduler().Settle();
    EXPECT_EQ(RowStates(w), (std::vector<UINT>{LVIS_SELECTED | LVIS_FOCUSED}));
    scheduler().AdvanceMs(1499);
    EXPECT_EQ(g_bRunning, 1);
    scheduler().AdvanceMs(1);
    EXPECT_EQ(g_bRunning, 0);  // the delay follows the last click too
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 500, 1000}));
    for (const INPUT& p : SentPackets()) EXPECT_EQ(p, ClickAt(0x8007, 100, 200));
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(RowStates(w), (std::vector<UINT>{LVIS_SELECTED | LVIS_FOCUSED}));  // stays selected
  });
}

TEST_F(SequencePlaybackTest, PausesAndEntriesWithoutClicksWaitOrPassAsTheySay) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartSequence(dlg, w, {Pause(100), Click(5, 5, 516, 0, 50), Click(7, 8, 600, 2, 0), Click(9, 9, 513, 1, 10)});
    scheduler().AdvanceMs(999);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(RowStates(w), (std::vector<UINT>{0, 0, 0, 0}));  // no row for a pause
    scheduler().AdvanceMs(200);
    // No clicks and no wait for a count of 0; two back-to-back moves for an unlisted button.
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{1000, 1000, 1000}));
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{ClickAt(0x8001, 7, 8), ClickAt(0x8001, 7, 8), ClickAt(0x8007, 9, 9)}));
    EXPECT_EQ(RowStates(w), (std::vector<UINT>{0, 0, 0, LVIS_SELECTED | LVIS_FOCUSED}));
    EXPECT_EQ(w.Control(IDC_SEQUENCE_LIST).selectionMark, 3);
    EXPECT_EQ(g_bRunning, 0);
  });
}

TEST_F(SequencePlaybackTest, ATickedBoxStartsTheNextPassAtOnce) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    StartSequence(dlg, w, {Click(1, 1, 513, 1, 10), Click(2, 2, 516, 1, 10)});
    scheduler().AdvanceMs(350);
    w.Click(IDC_STOP);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 100, 200, 300}));
    EXPECT_EQ(SentPackets()[2], ClickAt(0x8007, 1, 1));
    EXPECT_EQ(SentPackets()[3], ClickAt(0x8019, 2, 2));
    scheduler().AdvanceMs(10);
    EXPECT_EQ(scheduler().LiveThreads(), 0u);
  });
}

TEST_F(SequencePlaybackTest, AnEmptySequenceEndsTheRunAtOnce) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    dlg.m_recording.resize(2);
    StartSequence(dlg, w, {});
    scheduler().Settle();
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    EXPECT_EQ(dlg.m_strStatus.Get(), "2 개");  // Stop reports the recording, whatever the mode
  });
}

TEST_F(SequencePlaybackTest, AStopDuringALongDelayEndsTheRunWithinOneSlice) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    StartSequence(dlg, w, {Click(1, 1, 513, 1, 100000)});
    scheduler().AdvanceMs(5003);
    w.Click(IDC_STOP);
    scheduler().AdvanceMs(7);
    EXPECT_EQ(scheduler().LiveThreads(), 0u);
    EXPECT_EQ(RowStates(w), (std::vector<UINT>{LVIS_SELECTED | LVIS_FOCUSED}));
  });
}

// Up to 4 294 967 295 clicks without a pause between them: Stop and leaving the program both end it.
TEST_F(SequencePlaybackTest, ABurstWithoutDelayStopsAtTheNextClick) {
  desktop().SetInjectCost(milliseconds(1));
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "leaving the program" : "Stop");
    desktop().ClearSent();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      StartSequence(dlg, w, {Click(1, 1, 513, 4294967295u, 0)});
      scheduler().AdvanceMs(10);
      const std::size_t before = Sent().size();
      EXPECT_EQ(before, 11u);
      w.Click(leave ? IDCANCEL : IDC_STOP);
      if (!leave) scheduler().AdvanceMs(100);
      EXPECT_EQ(Sent().size(), before);
    });
  }
}

TEST_F(SequencePlaybackTest, ASequenceChangedDuringARunDoesNotChangeWhatPlays) {
  const std::vector<ActionRecord> entries = {Click(1, 1, 513, 2, 10), Pause(10), Click(2, 2, 516, 1, 10)};
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    StartSequence(dlg, w, entries);
    scheduler().AdvanceMs(50);
    dlg.m_sequence[0].repeat = 100;
    for (int i = 0; i < 1000; ++i) dlg.m_sequence.push_back(Click(i, i, 516, 1, 0));
    scheduler().AdvanceMs(100);
    dlg.m_sequence.clear();
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentPackets(), (std::vector<INPUT>{ClickAt(0x8007, 1, 1), ClickAt(0x8007, 1, 1), ClickAt(0x8019, 2, 2)}));
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 100, 300}));
  });
}

// What each send costs is taken from the wait after it: clicks stay on their deadlines.
TEST_F(SequencePlaybackTest, APassLastsAsLongAsItsEntriesSay) {
  desktop().SetInjectCost(milliseconds(3));
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    SetRepeat(w, false);
    std::vector<ActionRecord> entries;
    for (int i = 0; i < 100; ++i) entries.push_back(Click(i, i, 513, 1, 10));
    StartSequence(dlg, w, entries);
    scheduler().AdvanceMs(20000);
    const std::vector<long long> times = SentTimesMs();
    ASSERT_EQ(times.size(), 100u);
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], static_cast<long long>(i) * 100);
    EXPECT_EQ(times.back() - times.front(), 9900);
  });
}

// A loop late by less than a slice catches up on its grid; one late by more does one step at once
// and goes on at the grid's next point, counting the slices it missed as waited.
TEST_F(SequencePlaybackTest, ALateLoopCatchesUpShortDelaysAndSkipsLongOnesOnItsGrid) {
  struct Case {
    const char* name;
    long long firstSendMs;
    std::vector<ActionRecord> entries;
    std::vector<long long> times;
  };
  const Case cases[] = {
      {"late by half a slice", 15, {Click(1, 1, 513, 5, 1)}, {0, 15, 20, 30, 40}},
      {"late by two and a half slices", 35, {Click(1, 1, 513, 5, 1)}, {0, 35, 40, 50, 60}},
      {"a stall inside a long wait", 350, {Click(1, 1, 513, 1, 100), Click(2, 2, 513, 1, 0)}, {0, 1000}},
      // The overrun is taken from the next wait, so the click after it keeps its time.
      {"a stall past the end of a wait", 125, {Click(1, 1, 513, 3, 10)}, {0, 125, 200}},
      {"a stall past the end of a wait across entries", 125,
       {Click(1, 1, 513, 1, 10), Pause(0), Click(2, 2, 513, 1, 0), Click(3, 3, 513, 1, 10), Click(4, 4, 513, 1, 0)},
       {0, 125, 125, 200}},
      // Longer than the next wait too: dropped, and the rest of the pass comes later by as much.
      {"a stall past the end of two waits", 350, {Click(1, 1, 513, 3, 10)}, {0, 350, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop().ClearSent();
    desktop().SetInjectCost(milliseconds(c.firstSendMs));
    const long long t0 = Ms(scheduler().Now());
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      SetRepeat(w, false);
      StartSequence(dlg, w, c.entries);
      scheduler().Settle();  // the first click is on its way and holds the loop
      desktop().SetInjectCost(milliseconds(0));
      scheduler().AdvanceMs(2000);
      std::vector<long long> times = SentTimesMs();
      for (long long& t : times) t -= t0;
      EXPECT_EQ(times, c.times);
    });
  }
}

}  // namespace
