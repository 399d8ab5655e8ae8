// The desktop taking back our input (the user ends the remote-control session in the desktop's own
// controls): a run of any kind stops as by the stop key, the status line says why, and every later
// start is refused with the same words instead of running on a dead session.
#include <functional>

#include "platform/hotkeys.h"
#include "support/playback_test.h"

namespace {

constexpr const char* kTakenBack = "원격 제어 종료됨";
constexpr UINT kF2 = 0x71;

class InputTakenBackTest : public PlaybackTest {};

TEST_F(InputTakenBackTest, EveryKindOfRunStopsAndLaterStartsAreRefusedWithTheReason) {
  const struct {
    const char* name;
    UINT modeButton;
    std::vector<ActionRecord> recording;
    std::vector<ActionRecord> sequence;
  } runs[] = {
      {"repeat clicks at the cursor", IDC_CLICK_MODE, {}, {}},
      // Shift held by the replay when the session ends.
      {"a replay", IDC_RECORD_MODE, {Key(0x10, 0, false), Record(5, 5, 100, 513), Record(5, 5, 5000, 514)}, {}},
      {"a sequence", IDC_SEQUENCE_MODE, {}, {Click(100, 200, 513, 50, 20)}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    scheduler().Reset();
    desktop().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      dlg.m_recording = run.recording;
      dlg.m_sequence = run.sequence;
      for (std::size_t i = 0; i < dlg.m_sequence.size(); ++i) dlg.m_listSequence.InsertItem(static_cast<int>(i), "row");
      SetRepeat(w, true);
      w.Click(run.modeButton);
      w.Click(IDC_START);
      scheduler().AdvanceMs(1500);
      ASSERT_EQ(g_bRunning, 1);
      const std::size_t sentBefore = Sent().size();
      ASSERT_GT(sentBefore, 0u);

      desktop().TakeInputBack("the desktop ended its remote-control session");
      EXPECT_EQ(g_bRunning, 0);
      EXPECT_TRUE(w.Enabled(IDC_START));
      EXPECT_FALSE(w.Enabled(IDC_STOP));
      EXPECT_EQ(w.Text(IDC_STATUS), kTakenBack) << "the label must say it at once";
      EXPECT_EQ(dlg.m_strStatus.Get(), kTakenBack);
      scheduler().AdvanceMs(2000);
      EXPECT_EQ(scheduler().LiveThreads(), 0u) << "the worker did not end";
      EXPECT_EQ(Sent().size(), sentBefore);

      // The button, the start hotkey and a start from outside: none starts, each says why again.
      const std::function<void()> starts[] = {
          [&] { w.Click(IDC_START); },
          [&] { keyboard().PressHotKey(MOD_CONTROL, kF2); },
          [&] { dlg.OnBnClickedStart(); },
      };
      for (const auto& start : starts) {
        dlg.m_staticStatus.SetWindowText("0 개");
        start();
        keyboard().ReleaseKeys();
        scheduler().AdvanceMs(500);
        EXPECT_EQ(g_bRunning, 0);
        EXPECT_EQ(w.Text(IDC_STATUS), kTakenBack);
        EXPECT_TRUE(w.Enabled(IDC_START));
      }
      EXPECT_EQ(Sent().size(), sentBefore);
      EXPECT_EQ(BoxCount(), 0u) << "the status line alone says it";
    });
  }
}

}  // namespace
