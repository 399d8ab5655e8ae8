// Control from outside through the session bus: Start, Stop and Toggle act as the hotkeys do in
// every state, after the caller has its reply; the Running property and its change signals; a
// start's wait for the desktop binding's keys; and the command line that calls a running instance.
#include "app/remote_control.h"

#include <functional>

#include "app/command_line.h"
#include "platform/hotkeys.h"
#include "support/main_window_test.h"
#include "ui/hotkey_keys.h"
#include "unit/storage/file_fixture.h"

namespace {

using framework::RemoteCommand;

constexpr UINT kF2 = 0x71;
constexpr UINT kF3 = 0x72;

class RemoteControlTest : public MainWindowTest {
 protected:
  // The main window as the program runs it: with the control offered for as long as it is open.
  void RunWithRemote(const std::function<void(CTaporaDlg&, Window&)>& body) {
    CTaporaDlg dlg;
    const RemoteControlScope remote(dlg);
    windows().OnNextModal(IDD_TAPORA_DIALOG, [&](Window& w) {
      body(dlg, w);
      if (!w.Dialog().IsEnded()) w.Click(IDCANCEL);
    });
    dlg.DoModal();
  }
  // A new desktop and window system for the next case of a table.
  static void FreshDesktop() {
    scheduler().Reset();
    desktop().Reset();
    windows().Reset();
  }
  // A caller's method call, and the window thread's next turn, when the action runs.
  static void Call(RemoteCommand command) {
    ASSERT_TRUE(bus().Call(command));
    scheduler().Settle();
  }
  static void Press(UINT vk) {
    ASSERT_TRUE(keyboard().PressHotKey(MOD_CONTROL, vk));
    keyboard().ReleaseKeys();
  }
  static std::vector<long long> SentTimesMs() {
    std::vector<long long> times;
    for (const auto& s : Sent()) times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count());
    return times;
  }
};

// Whatever state the window is in, a call does what the hotkey does there: compared side by side.
TEST_F(RemoteControlTest, StartAndStopActAsTheirHotkeysInEveryState) {
  TempFolder dir;
  struct Outcome {
    int running;
    std::vector<std::string> boxes;
    bool startEnabled;
    std::size_t sent;
    bool operator==(const Outcome&) const = default;
  };
  struct State {
    const char* name;
    std::function<void(CTaporaDlg&, Window&)> enter;
    bool inBox;  // the action comes while a message box of the program is open
    int startBoxes;  // message boxes a start opens there
  };
  const State states[] = {
      {"idle", [](CTaporaDlg&, Window&) {}, false, 0},
      {"running",
       [](CTaporaDlg&, Window& w) {
         w.Click(IDC_START);
         scheduler().Settle();  // its first click
       },
       false, 0},
      {"recording",
       [&](CTaporaDlg& dlg, Window& w) {
         dlg.m_strFilePath = dir / "rec.tpr";
         dlg.UpdateData(FALSE);
         w.Click(IDC_RECORD);
       },
       false, 1},
      {"picking", [](CTaporaDlg&, Window& w) { w.Click(IDC_PICK_FIXED); }, false, 0},
      {"a message box open", [](CTaporaDlg&, Window&) {}, true, 0},
  };
  const struct {
    const char* name;
    UINT key;
    RemoteCommand command;
  } actions[] = {{"start", kF2, RemoteCommand::kStart}, {"stop", kF3, RemoteCommand::kStop}};

  for (const State& state : states) {
    for (const auto& action : actions) {
      Outcome outcomes[2];
      for (const bool remote : {false, true}) {
        SCOPED_TRACE(testing::Message() << state.name << ", " << action.name << (remote ? " by the bus" : " by the hotkey"));
        FreshDesktop();
        RunWithRemote([&](CTaporaDlg& dlg, Window& w) {
          state.enter(dlg, w);
          const std::size_t before = BoxCount();
          const auto act = [&] {
            if (remote) Call(action.command);
            else Press(action.key);
          };
          // A start during a recording is refused with a message, which is answered.
          if (action.command == RemoteCommand::kStart) {
            for (int i = 0; i < state.startBoxes; ++i) Answer(IDOK);
          }
          if (state.inBox) {
            windows().AnswerNextMessageBox(IDOK, act);
            w.Select(IDC_START_KEY, 2);  // the conflict of the two keys' message
          } else {
            act();
          }
          scheduler().AdvanceMs(1000);
          Outcome& o = outcomes[remote ? 1 : 0];
          o.running = g_bRunning;
          for (std::size_t i = before; i < BoxCount(); ++i) o.boxes.push_back(windows().MessageBoxes()[i].text);
          o.startEnabled = w.Enabled(IDC_START);
          o.sent = Sent().size();
          if (g_bRunning == 1) w.Click(IDC_STOP);
        });
      }
      EXPECT_EQ(outcomes[0], outcomes[1]) << state.name << ", " << action.name << ": hotkey " << outcomes[0].running
                                          << " " << outcomes[0].boxes.size() << " " << outcomes[0].startEnabled << " "
                                          << outcomes[0].sent << ", bus " << outcomes[1].running << " "
                                          << outcomes[1].boxes.size() << " " << outcomes[1].startEnabled << " "
                                          << outcomes[1].sent;
      if (std::string(state.name) == "idle" && action.command == RemoteCommand::kStart) {
        EXPECT_EQ(outcomes[1].running, 1) << "the comparison compares a run";
        EXPECT_EQ(outcomes[1].sent, 2u);
      }
    }
  }
}

// A caller never waits on the user: the action, and any box it opens, come after the reply.
TEST_F(RemoteControlTest, TheReplyGoesBeforeTheActionAndItsMessageBox) {
  RunWithRemote([](CTaporaDlg&, Window& w) {
    w.SpinDown(IDC_SPIN_SECONDS);  // 1 s and 0 -> 0 and 0
    ASSERT_TRUE(bus().Call(RemoteCommand::kStart));
    EXPECT_EQ(BoxCount(), 0u) << "answered before the action ran";
    Answer(IDOK);
    scheduler().Settle();
    ASSERT_EQ(BoxCount(), 1u);
    EXPECT_EQ(LastBox().text, "0초 간격으로 실행 할 수 없습니다.");
    EXPECT_EQ(g_bRunning, 0);
  });
}

TEST_F(RemoteControlTest, ToggleFollowsTheRunAndRunningIsSignalledOnEveryChange) {
  RunWithRemote([](CTaporaDlg&, Window& w) {
    EXPECT_EQ(bus().Running(), false);
    Call(RemoteCommand::kToggle);
    EXPECT_EQ(g_bRunning, 1);
    EXPECT_EQ(bus().Running(), true);
    Call(RemoteCommand::kStart);  // ignored, as a second Ctrl+F2 is
    Call(RemoteCommand::kToggle);
    EXPECT_EQ(g_bRunning, 0);
    Call(RemoteCommand::kStop);  // nothing to stop
    // Runs begun and ended in the window are signalled too.
    w.Click(IDC_START);
    scheduler().AdvanceMs(50);
    w.Click(IDC_STOP);
    scheduler().Settle();
    EXPECT_EQ(bus().RunningSignals(), (std::vector<bool>{true, false, true, false}));
  });
  EXPECT_FALSE(bus().Served()) << "the interface goes with the window";
}

// Calls that overlap, as concurrent callers send them: each action runs at the window thread's next
// turn, and one that comes while a start waits for the last run's worker to end runs inside that
// wait. None starts a second worker, a Stop among them is kept, and the stop hotkey still stops.
TEST_F(RemoteControlTest, OverlappingCallsNeverStartASecondWorkerAndAStopAmongThemIsKept) {
  using C = RemoteCommand;
  const struct {
    const char* name;
    std::vector<RemoteCommand> burst;
    int running;
  } cases[] = {
      // Stop; a start that waits; a toggle inside the wait sees no run, so it is a start: refused.
      {"three toggles", {C::kToggle, C::kToggle, C::kToggle}, 1},
      {"stop, start, stop", {C::kStop, C::kStart, C::kStop}, 0},
      {"stop, start, start", {C::kStop, C::kStart, C::kStart}, 1},
      {"stop, start, toggle, stop", {C::kStop, C::kStart, C::kToggle, C::kStop}, 0},
      // The last call wins: a start after the stop renews the start that waits.
      {"stop, start, stop, start", {C::kStop, C::kStart, C::kStop, C::kStart}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDesktop();
    RunWithRemote([&](CTaporaDlg&, Window& w) {
      w.Click(IDC_START);  // a click every second
      scheduler().AdvanceMs(1500);
      for (const RemoteCommand command : c.burst) ASSERT_TRUE(bus().Call(command));
      scheduler().Settle();
      EXPECT_LE(scheduler().LiveThreads(), 1u) << "one worker at most";
      EXPECT_EQ(g_bRunning, c.running);
      EXPECT_EQ(bus().Running(), c.running == 1);
      const std::size_t before = Sent().size();
      scheduler().AdvanceMs(3500);
      // One worker's clicks: a second apart, never two at once.
      const std::vector<long long> times = SentTimesMs();
      for (std::size_t i = before + 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 1000) << i;
      EXPECT_EQ(Sent().size() - before, c.running == 1 ? 3u : 0u);
      Press(kF3);
      scheduler().AdvanceMs(1000);
      EXPECT_EQ(g_bRunning, 0) << "the stop hotkey stopped the run";
      EXPECT_EQ(scheduler().LiveThreads(), 0u);
      EXPECT_TRUE(w.Enabled(IDC_START));
    });
  }
}

// A held start key repeats, and a script may call many times: while a refusal's box is open, the
// same refusal opens no other; once it is closed, the next one does.
TEST_F(RemoteControlTest, ARefusalWhoseBoxIsOpenOpensNoSecond) {
  TempFolder dir;
  const struct {
    const char* name;
    std::function<void(CTaporaDlg&, Window&)> enter;
    const char* refusal;
  } cases[] = {
      {"recording",
       [&](CTaporaDlg& dlg, Window& w) {
         dlg.m_strFilePath = dir / "rec.tpr";
         dlg.UpdateData(FALSE);
         w.Click(IDC_RECORD);
       },
       "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다."},
      {"no interval", [](CTaporaDlg&, Window& w) { w.SpinDown(IDC_SPIN_SECONDS); }, "0초 간격으로 실행 할 수 없습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDesktop();
    RunWithRemote([&](CTaporaDlg& dlg, Window& w) {
      c.enter(dlg, w);
      const std::size_t before = BoxCount();
      windows().AnswerNextMessageBox(IDOK, [] {
        for (int i = 0; i < 5; ++i) Press(kF2);
        for (const RemoteCommand command : {RemoteCommand::kStart, RemoteCommand::kToggle, RemoteCommand::kStart}) {
          Call(command);
        }
      });
      Press(kF2);
      ASSERT_EQ(BoxCount(), before + 1);
      EXPECT_EQ(LastBox().text, c.refusal);
      Answer(IDOK);
      Call(RemoteCommand::kStart);
      EXPECT_EQ(BoxCount(), before + 2) << "a refusal after the box closed has its own";
      EXPECT_EQ(g_bRunning, 0);
    });
  }
}

TEST_F(RemoteControlTest, ARunEndingByItselfIsSignalled) {
  RunWithRemote([](CTaporaDlg& dlg, Window& w) {
    ActionRecord press;
    press.x = 5;
    press.y = 5;
    press.message = 513;
    ActionRecord release = press;
    release.message = 514;
    release.time = 100;
    dlg.m_recording = {press, release};
    w.Click(IDC_RECORD_MODE);
    dlg.m_chkRepeat.SetCheck(BST_UNCHECKED);  // one pass
    Call(RemoteCommand::kStart);
    scheduler().AdvanceMs(500);
    EXPECT_EQ(Sent().size(), 2u);
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_EQ(bus().RunningSignals(), (std::vector<bool>{true, false}));
    EXPECT_EQ(bus().Running(), false);
  });
}

// The desktop's binding that made the call may still be held: its keys must not reach the first click.
TEST_F(RemoteControlTest, AStartWaitsForEveryKeyWhereAllAreSeenElseThreeHundredMilliseconds) {
  const struct {
    const char* what;
    bool everyKeySeen;
    long long keyUpMs;  // -1: never
    long long firstClickMs;
  } cases[] = {
      {"keys seen, let go at 250 ms", true, 250, 260},  // looked at every 10 ms
      {"keys seen, none held", true, 0, 0},
      {"keys seen, held: one second", true, -1, 1000},
      {"keys not seen, held", false, -1, 300},
      {"keys not seen, let go at once", false, 0, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scheduler().Reset();
    desktop().Reset();
    desktop().SetEveryKeyStateReadable(c.everyKeySeen);
    RunWithRemote([&](CTaporaDlg& dlg, Window&) {
      keyboard().SetKeyDown('T', c.keyUpMs != 0);
      keyboard().SetKeyDown(VK_CONTROL, c.keyUpMs != 0);
      ASSERT_TRUE(bus().Call(RemoteCommand::kStart));
      for (long long t = 0; t < 1500; t += 10) {
        if (t == c.keyUpMs) keyboard().ReleaseKeys();
        scheduler().AdvanceMs(10);
      }
      ASSERT_FALSE(Sent().empty());
      EXPECT_EQ(SentTimesMs()[0], c.firstClickMs);
      EXPECT_EQ(dlg.m_dwStartTick, static_cast<DWORD>(c.firstClickMs)) << "the time base of the run";
      keyboard().ReleaseKeys();
    });
  }
}

TEST_F(RemoteControlTest, WithoutTheInterfaceTheProgramRunsOnAndSaysWhyOnce) {
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string line;
  } cases[] = {
      {"no session bus", [] { bus().SetAvailable(false); }, "Tapora: no session bus\n"},
      {"another instance has the name", [] { bus().TakeNameElsewhere(); },
       "Tapora: another instance already answers on the session bus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bus().Reset();
    c.arrange();
    testing::internal::CaptureStderr();
    RunWithRemote([](CTaporaDlg&, Window&) {
      EXPECT_FALSE(bus().Served());
      Press(kF2);
      EXPECT_EQ(g_bRunning, 1) << "the hotkeys still work";
      Press(kF3);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(RemoteControlTest, TheCommandLineCallsTheRunningInstance) {
  // Before the window exists: nobody answers.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  } alone[] = {
      {"no instance", [] {}, {"--toggle"}, 1, "", "Tapora: no running instance\n"},
      {"no instance, status", [] {}, {"--status"}, 1, "", "Tapora: no running instance\n"},
      {"no bus", [] { bus().SetAvailable(false); }, {"--start"}, 1, "", "Tapora: no session bus\n"},
  };
  for (const auto& c : alone) {
    SCOPED_TRACE(c.what);
    bus().Reset();
    c.arrange();
    const auto answer = AnswerCommandLine(c.args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exitCode, c.exitCode);
    EXPECT_EQ(answer->out, c.out);
    EXPECT_EQ(answer->err, c.err);
  }
  bus().Reset();
  RunWithRemote([](CTaporaDlg&, Window&) {
    const auto run = [](const char* verb) {
      const auto answer = AnswerCommandLine({verb});
      scheduler().Settle();
      EXPECT_EQ(answer->exitCode, 0) << verb;
      EXPECT_EQ(answer->err, "") << verb;
      return answer->out;
    };
    EXPECT_EQ(run("--status"), "stopped\n");
    EXPECT_EQ(run("--toggle"), "");
    EXPECT_EQ(g_bRunning, 1);
    EXPECT_EQ(run("--status"), "running\n");
    EXPECT_EQ(run("--stop"), "");
    EXPECT_EQ(run("--status"), "stopped\n");
    EXPECT_EQ(run("--start"), "");
    EXPECT_EQ(g_bRunning, 1);
    run("--toggle");
    EXPECT_EQ(g_bRunning, 0);
  });
}

}  // namespace
