// The main window: its start-up state, template, exchange rules and lifecycle.
#include <gtest/gtest-spi.h>

#include "support/main_window_test.h"

namespace {

// Drives the main dialog as a user would and checks both what the window shows and what the
// dialog's members hold. RunMainWindow opens the dialog, runs the given body against it and
// returns the dialog's result; what happens after closing is checked outside the body. Replies to
// message boxes are queued with Answer before the action that raises the box. Worker runs move on
// the scheduler's time, so the tests can expect exact click counts. Many tests turn on the data
// exchange: a read copies controls into members and stops at the first bad field, a write copies
// members back.
TEST_F(MainWindowTest, StartsUpShowingTheDefaults) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    EXPECT_EQ(w.Caption(), "Tapora v0.97");
    EXPECT_TRUE(w.Checked(IDC_CLICK_MODE));
    for (int id : {IDC_FIXED_MODE, IDC_RECORD_MODE, IDC_SEQUENCE_MODE}) EXPECT_FALSE(w.Checked(id));
    EXPECT_TRUE(w.Checked(IDC_REPEAT));
    EXPECT_EQ(w.Text(IDC_SECONDS), "1");
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "0");
    EXPECT_EQ(w.Items(IDC_PRESET).size(), 11u);
    EXPECT_EQ(w.Items(IDC_PRESET).front(), "5/100 초간");
    EXPECT_EQ(w.Items(IDC_PRESET).back(), "하루에 한번");
    // A list of presets with no choice made; -1 is how a combo box reports that nothing is
    // selected.
    EXPECT_EQ(w.Selection(IDC_PRESET), -1);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    // Stops the test here if the list is short, because the next lines index into it. With F12 at
    // index 11 and A at index 12, twelve function keys and 26 letters make the 38.
    ASSERT_EQ(w.Items(IDC_START_KEY).size(), 38u);
    EXPECT_EQ(w.Items(IDC_START_KEY)[11], "F12");
    EXPECT_EQ(w.Items(IDC_START_KEY)[12], "A");
    EXPECT_EQ(w.Items(IDC_STOP_KEY), w.Items(IDC_START_KEY));
    EXPECT_EQ(w.Selection(IDC_START_KEY), 1);
    EXPECT_EQ(w.Selection(IDC_STOP_KEY), 2);
    EXPECT_EQ(w.Items(IDC_BUTTON), (std::vector<std::string>{"왼쪽", "오른쪽"}));
    EXPECT_EQ(w.Items(IDC_CLICK_TYPE), (std::vector<std::string>{"싱글", "더블"}));
    EXPECT_EQ(w.Selection(IDC_BUTTON), 0);
    EXPECT_EQ(w.Selection(IDC_CLICK_TYPE), 0);
    // The template's "설정 안됨" is never seen.
    EXPECT_EQ(w.Text(IDC_FIXED_X), "0");
    EXPECT_EQ(w.Text(IDC_FIXED_Y), "0");
    EXPECT_EQ(w.Text(IDC_STATUS), "녹화 안됨");
    EXPECT_EQ(w.Text(IDC_FILE_PATH), "");
    EXPECT_FALSE(w.Enabled(IDC_FILE_PATH));
    EXPECT_EQ(w.Text(IDC_REPEAT_GAP), "100");
    EXPECT_EQ(w.Text(IDC_ENTRY_DELAY), "100");
    EXPECT_EQ(w.Text(IDC_ENTRY_REPEAT), "1");
    EXPECT_FALSE(w.Visible(IDC_SETTINGS));
    for (int id : {IDC_PICK_FIXED, IDC_RECORD, IDC_PICK_ENTRY}) EXPECT_EQ(w.Control(id).imageId, IDB_TARGET);

    const ControlState& list = w.Control(IDC_SEQUENCE_LIST);
    // The loop below indexes five columns, so a wrong count has to end the test first.
    ASSERT_EQ(list.columns.size(), 5u);
    const std::pair<const char*, int> columns[] = {{"PosX", 40}, {"PosY", 40}, {"Repeat", 55}, {"Delay", 45}, {"Btn", 35}};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(list.columns[i].text, columns[i].first);
      EXPECT_EQ(list.columns[i].width, columns[i].second);
    }
    EXPECT_EQ(list.extendedStyle, LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(list.rows.empty());

    EXPECT_EQ(w.Focus(), IDC_START);
    const std::vector<std::pair<UINT, std::string>> menu = {{0, ""}, {IDM_ABOUTBOX, "Tapora 정보(&A)..."}};
    // Order matters in this comparison: the entry with id 0 and no text has to come before the
    // About item.
    EXPECT_EQ(dlg.SystemMenuItems(), menu);
    ASSERT_NE(dlg.Icon(), nullptr);
    EXPECT_EQ(dlg.Icon()->id, IDR_MAINFRAME);

    // The interval is held in hundredths of a second: 1 second and 0 hundredths give 1 * 100 + 0 =
    // 100.
    EXPECT_EQ(dlg.m_nInterval, 100u);
    EXPECT_EQ(dlg.m_nFileKind, -1);
    EXPECT_EQ(dlg.m_nRepeatGap, 100u);
    EXPECT_EQ(g_pMainDlg, &dlg);
  });
}

TEST_F(MainWindowTest, TemplateKeepsTheModeGroupAndTabOrder) {
  const DialogTemplate* t = nullptr;
  // The pointer is used after the dialog has gone, so Template() has to return data that outlives
  // the window.
  RunMainWindow([&](CTaporaDlg& dlg, Window&) { t = dlg.Template(); });
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->controls.size(), 63u);
  EXPECT_EQ(t->width, 422);
  EXPECT_EQ(t->height, 225);
  // The group box right after the four radios ends their group, so indexes 0..3 are the modes.
  EXPECT_EQ(t->controls[4].kind, ControlKind::GroupBox);
  EXPECT_TRUE(t->controls[4].style & kGroup);
  // No control is a default button and none has ID 1: Enter has no button to press.
  for (const ControlTemplate& c : t->controls) {
    EXPECT_FALSE(c.style & kDefaultButton);
    EXPECT_NE(c.id, IDOK);
  }
}

// A standard dialog turns Escape into IDCANCEL and Enter into its default button or IDOK. Here
// neither key may end the window or start a run, even with the focus on the start button or on
// IDCANCEL itself.
TEST_F(MainWindowTest, EnterAndEscapeDoNothingWhereverTheFocusIs) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    for (int focus : {IDC_START, IDC_SECONDS, IDC_PRESET, IDCANCEL}) {
      w.FocusOn(focus);
      EXPECT_TRUE(w.PressKey(VK_RETURN));
      EXPECT_TRUE(w.PressKey(VK_ESCAPE));
    }
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_EQ(g_bRunning, 0);
  });
}

TEST_F(MainWindowTest, EveryWayOfClosingEndsTheWindowAsExitDoes) {
  const std::function<void(Window&)> ways[] = {
      [](Window& w) { w.Click(IDCANCEL); },
      [](Window& w) { w.Close(); },  // title-bar button, Alt+F4
      [](Window& w) { w.SysCommand(SC_CLOSE); },
  };
  for (const auto& way : ways) {
    // Each way gets a window of its own, since it ends the one it is tried on. The shared result
    // shows that all of them leave by the same route as the exit button.
    EXPECT_EQ(RunMainWindow([&](CTaporaDlg&, Window& w) { way(w); }), IDCANCEL);
  }
}

TEST_F(MainWindowTest, ClosingDuringARunClearsTheFlagAndWaitsForTheWorker) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    w.Click(IDC_START);
    // 25 ms is far short of the one-second interval, so the run is waiting between clicks when the
    // window closes.
    scheduler().AdvanceMs(25);
    EXPECT_EQ(g_bRunning, 1);
    w.Close();
  });
  EXPECT_EQ(g_bRunning, 0);
  // Counted after RunMainWindow has returned: a worker still alive at this point could go on using
  // a dialog that no longer exists.
  EXPECT_EQ(scheduler().LiveThreads(), 0u);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);  // the click at start, none after leaving
  EXPECT_EQ(sent[0].at, std::chrono::milliseconds(0));
}

TEST_F(MainWindowTest, SpaceOnTheStartButtonAfterStartUpStartsARun) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    // No click or focus call comes first, so this relies on the start button having the focus from
    // start-up.
    w.PressKey(VK_SPACE);
    EXPECT_EQ(g_bRunning, 1);
    scheduler().AdvanceMs(2000);
    EXPECT_EQ(Sent().size(), 3u);  // at 0, 1 s and 2 s
  });
}

TEST_F(MainWindowTest, SystemMenuCommandsSixteenToThirtyOneOpenTheAboutBox) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    // Windows keeps the low four bits of a system command for itself, so such commands are
    // compared after masking with 0xFFF0. Both ends of the range, 16 (0x10) and 31 (0x1F), then
    // become 0x10.
    for (UINT command : {16u, 31u}) {
      bool shown = false;
      // Has to be set up before the command is sent, because a modal box does not return control
      // until something closes it; the handler does that with OK.
      windows().OnNextModal(IDD_ABOUTBOX, [&](Window& about) {
        shown = true;
        EXPECT_EQ(about.Caption(), "Tapora 정보");
        about.Click(IDOK);
      });
      w.SysCommand(command);
      // Without this flag a box that never opened would skip the checks in the handler and the
      // test would still pass.
      EXPECT_TRUE(shown);
    }
  });
}

TEST_F(MainWindowTest, IsBusyRefusesWithItsMessageWhileAnythingRuns) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_EQ(BoxCount(), 0u);
    // The run comes last because the loop resets just the two flags. A run started earlier would
    // keep the dialog busy and hide whether a flag alone is enough.
    const std::function<void()> busyStates[] = {
        [&] { dlg.m_bRecording = 1; }, [&] { dlg.m_bPicking = 1; }, [&] { w.Click(IDC_START); }};
    for (const auto& makeBusy : busyStates) {
      makeBusy();
      Answer(IDOK);
      EXPECT_TRUE(dlg.IsBusy());
      EXPECT_EQ(LastBox().text, "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.");
      EXPECT_EQ(LastBox().caption, "Tapora");
      EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
      dlg.m_bRecording = 0;
      dlg.m_bPicking = 0;
    }
  });
}

TEST_F(MainWindowTest, AnEmptySecondsEditComplainsOnEveryReadAndKeepsTheValue) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    Answer(IDOK);
    w.SetText(IDC_SECONDS, "");
    EXPECT_EQ(LastBox().text, "양의 정수를 입력하십시오.");
    EXPECT_EQ(dlg.m_nSeconds, 1u);
    EXPECT_EQ(w.Text(IDC_SECONDS), "");
    EXPECT_EQ(w.Focus(), IDC_SECONDS);
    Answer(IDOK);
    w.Click(IDC_FIXED_MODE);  // any later read complains again
    EXPECT_EQ(BoxCount(), 2u);
    // Once the text is a number again the read goes through, so the member follows and no third
    // box appears.
    w.Type(IDC_SECONDS, "4");
    EXPECT_EQ(dlg.m_nSeconds, 4u);
    EXPECT_EQ(BoxCount(), 2u);
  });
}

TEST_F(MainWindowTest, AReadStoppedAtTheSecondsLeavesEveryLaterMemberUnread) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    // Neither of these edits starts a read, so 7 and 9 stay on the screen while the members keep
    // 100. The reads that follow all stop at the seconds and never get as far as these two.
    w.SetText(IDC_ENTRY_DELAY, "7");
    w.SetText(IDC_REPEAT_GAP, "9");
    Answer(IDOK);
    w.SetText(IDC_SECONDS, "x");
    Answer(IDOK);
    w.SetText(IDC_HUNDREDTHS, "");  // its own read stops earlier, at the seconds
    Answer(IDOK);
    w.Click(IDC_FIXED_MODE);
    EXPECT_TRUE(w.Checked(IDC_FIXED_MODE));
    // The radio button changes on the screen at once, but the member follows only through a read,
    // and that read stopped at the seconds.
    EXPECT_EQ(dlg.m_nMode, kModeCursorClick);
    EXPECT_EQ(dlg.m_nHundredths, 0u);
    EXPECT_EQ(dlg.m_nEntryDelay, 100u);
    EXPECT_EQ(dlg.m_nRepeatGap, 100u);
  });
}

TEST_F(MainWindowTest, AWriteNeverRunsTheEditHandlers) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    dlg.m_nSeconds = 0;
    dlg.m_nHundredths = 0;
    // Writing an edit's text normally raises its change notification. If the handlers ran at that
    // moment, they would read a half-written dialog back into the members.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(w.Text(IDC_SECONDS), "0");
    EXPECT_EQ(w.Text(IDC_HUNDREDTHS), "0");
    EXPECT_EQ(dlg.m_nSeconds, 0u);
  });
}

TEST_F(MainWindowTest, AnEditWithoutAReadingHandlerShowsItsOlderValueAfterAWrite) {
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    w.SetText(IDC_REPEAT_GAP, "55");
    // The member still holds 100 because 55 was never read, so the write puts 100 over it. Code
    // that writes without reading first loses what the user typed in such an edit.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(w.Text(IDC_REPEAT_GAP), "100");
  });
}

}  // namespace
