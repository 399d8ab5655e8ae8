// The rules of the interval edits, up-downs, presets, mode radios, repeat box, button and click type.
#include "support/main_window_test.h"

namespace {

class IntervalOptionsTest : public MainWindowTest {};

TEST_F(IntervalOptionsTest, TypedZerosNeverLeaveBothFieldsAtZero) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Type(IDC_SECONDS, "0");  // hundredths are 0
    EXPECT_EQ(w.Text(IDC_SECONDS), "1");
    dlg.m_nSeconds = 0;
    dlg.m_nHundredths = 5;
    dlg.UpdateData(FALSE);
    w.Type(IDC_HUNDREDTHS, "0");
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "1");
    EXPECT_EQ(dlg.m_nHundredths, 1u);
  });
}

TEST_F(IntervalOptionsTest, HundredthsAbove99AreRefusedThenSetTo99) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    Answer(IDOK);
    w.Type(IDC_HUNDREDTHS, "150");
    EXPECT_EQ(BoxCount(), 1u);
    EXPECT_EQ(LastBox().text, "0에서 99 사이의 정수를 입력하십시오.");
    EXPECT_EQ(LastBox().type, MB_ICONEXCLAMATION);
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "99");
    EXPECT_EQ(dlg.m_nHundredths, 99u);
  });
}

TEST_F(IntervalOptionsTest, TextThatIsNotANumberKeepsTheMemberAndAppliesTheRulesToIt) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    Answer(IDOK);
    w.SetText(IDC_HUNDREDTHS, "abc");
    EXPECT_EQ(dlg.m_nHundredths, 0u);
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "abc");  // no write followed: 1 s and 0 are not both zero
    EXPECT_EQ(w.Focus(), IDC_HUNDREDTHS);
  });
}

TEST_F(IntervalOptionsTest, UpDownsStepTheirFieldWithinItsBounds) {
  struct Case {
    int spin;
    UINT seconds, hundredths;
    int delta;  // the up arrow proposes -1
    UINT wantSeconds, wantHundredths;
  };
  const Case cases[] = {
      {IDC_SPIN_SECONDS, 0, 5, +1, 0, 5},        // down at 0 stays 0
      {IDC_SPIN_SECONDS, 3, 5, +5, 0, 5},        // a big step down stops at 0
      {IDC_SPIN_SECONDS, 1, 0, +1, 0, 0},        // the up-downs may reach 0 and 0
      {IDC_SPIN_SECONDS, 7, 0, -1, 8, 0},
      {IDC_SPIN_SECONDS, 4294967295u, 0, -1, 4294967295u, 0},  // no wrap to 0 at the top
      {IDC_SPIN_HUNDREDTHS, 1, 99, -1, 1, 99},   // up at 99 stays 99
      {IDC_SPIN_HUNDREDTHS, 1, 0, +1, 1, 0},     // down at 0 stays 0
      {IDC_SPIN_HUNDREDTHS, 1, 3, +5, 1, 0},
      {IDC_SPIN_HUNDREDTHS, 1, 97, -5, 1, 99},
      {IDC_SPIN_HUNDREDTHS, 0, 1, +1, 0, 0},     // no both-zero rule here
  };
  for (const Case& c : cases) {
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      dlg.m_nSeconds = c.seconds;
      dlg.m_nHundredths = c.hundredths;
      dlg.UpdateData(FALSE);
      w.Dialog().UserSpin(c.spin, c.delta);
      EXPECT_EQ(dlg.m_nSeconds, c.wantSeconds) << c.spin << " " << c.seconds << "/" << c.hundredths << " " << c.delta;
      EXPECT_EQ(dlg.m_nHundredths, c.wantHundredths) << c.spin << " " << c.seconds << "/" << c.hundredths << " " << c.delta;
      EXPECT_EQ(w.Text(IDC_SECONDS), std::to_string(c.wantSeconds));
      EXPECT_EQ(w.Text(IDC_HUNDREDTHS), std::to_string(c.wantHundredths));
    });
  }
}

TEST_F(IntervalOptionsTest, PresetsFillTheEditsAndStayShown) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Select(IDC_PRESET, 10);
    EXPECT_EQ(w.Text(IDC_SECONDS), "86400");
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "0");
    w.Select(IDC_PRESET, 0);
    EXPECT_EQ(dlg.m_nSeconds, 0u);
    EXPECT_EQ(dlg.m_nHundredths, 5u);
    w.Type(IDC_SECONDS, "2");
    EXPECT_EQ(w.Selection(IDC_PRESET), 0);
    EXPECT_EQ(BoxCount(), 0u);
  });
}

TEST_F(IntervalOptionsTest, RepeatPlaybackStaysCheckedInTheClickModesOnly) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.Click(IDC_REPEAT);
    EXPECT_TRUE(w.Checked(IDC_REPEAT));  // mode 0 undoes the untick
    w.Click(IDC_RECORD_MODE);
    EXPECT_EQ(dlg.m_nMode, kModeRecording);
    w.Click(IDC_REPEAT);
    EXPECT_FALSE(w.Checked(IDC_REPEAT));
    w.Click(IDC_SEQUENCE_MODE);
    EXPECT_FALSE(w.Checked(IDC_REPEAT));  // the play modes keep it as it is
    w.Click(IDC_FIXED_MODE);
    EXPECT_EQ(dlg.m_nMode, kModeFixedClick);
    EXPECT_TRUE(w.Checked(IDC_REPEAT));
  });
}

TEST_F(IntervalOptionsTest, ButtonAndClickTypeFollowTheirCombosWithoutAnExchange) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.SetText(IDC_ENTRY_DELAY, "33");
    w.Select(IDC_BUTTON, 1);
    w.Select(IDC_CLICK_TYPE, 1);
    EXPECT_EQ(dlg.m_nButton, 1);
    EXPECT_EQ(dlg.m_nClickType, 1);
    EXPECT_EQ(dlg.m_nEntryDelay, 100u);  // nothing was read
  });
}

}  // namespace
