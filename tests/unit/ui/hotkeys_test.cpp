// The global hotkeys: what is registered, the rule that keeps the two keys apart, and what a press
// does, also while a message box is open and when another program holds the key.
#include "platform/hotkeys.h"

#include "support/main_window_test.h"
#include "ui/hotkey_keys.h"

namespace {
using platform::sim::HotKeyRegistration;
using std::chrono::milliseconds;

constexpr UINT kF2 = 0x71;
constexpr UINT kF3 = 0x72;
constexpr const char* kSameKeys = "시작키와 멈춤키가 동일할 수 없습니다.";

class HotKeysTest : public MainWindowTest {
 protected:
  static std::vector<HotKeyRegistration> Registered() {
    auto r = keyboard().Registrations();
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return r;
  }
  static std::vector<long long> SentTimesMs() {
    std::vector<long long> times;
    for (const auto& s : Sent()) times.push_back(std::chrono::duration_cast<milliseconds>(s.at).count());
    return times;
  }
};

TEST_F(HotKeysTest, StartUpRegistersCtrlF2CtrlF3AndPlainF10ForTheMainWindowUntilItCloses) {
  RunMainWindow([](CTaporaDlg& dlg, Window&) {
    const HWND h = dlg.GetSafeHwnd();
    EXPECT_EQ(Registered(), (std::vector<HotKeyRegistration>{
                                {h, kHotKeyStart, MOD_CONTROL, kF2}, {h, kHotKeyStop, MOD_CONTROL, kF3}, {h, kHotKeyEndRecording, 0, 0x79}}));
  });
  EXPECT_TRUE(Registered().empty()) << "a window's hotkeys go with it";
}

TEST_F(HotKeysTest, WhereNothingCanBeRecordedF10IsLeftToOtherPrograms) {
  platform::sim::Desktop::Get().SetInputRecordingAvailable(false);
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    const HWND h = dlg.GetSafeHwnd();
    const std::vector<HotKeyRegistration> expected{{h, kHotKeyStart, MOD_CONTROL, kF2}, {h, kHotKeyStop, MOD_CONTROL, kF3}};
    EXPECT_EQ(Registered(), expected);
    // A key changed in the window registers the hotkeys again.
    w.Select(IDC_STOP_KEY, 3);
    w.Select(IDC_STOP_KEY, 2);
    EXPECT_EQ(Registered(), expected);
  });
}

TEST_F(HotKeysTest, EachKeyNameRegistersItsVirtualKeyWithCtrlInEitherBox) {
  const struct {
    int index;
    UINT vk;
    const char* name;
  } cases[] = {{0, 0x70, "F1"}, {11, 0x7B, "F12"}, {12, 'A', "A"}, {37, 'Z', "Z"}};
  for (const int box : {IDC_START_KEY, IDC_STOP_KEY}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "box " << box << " index " << c.index);
      RunMainWindow([&](CTaporaDlg&, Window& w) {
        // Out of the way of the key under test.
        if (box == IDC_START_KEY) w.Select(IDC_STOP_KEY, 20);
        else w.Select(IDC_START_KEY, 20);
        w.Select(box, c.index);
        EXPECT_EQ(w.Items(box)[static_cast<std::size_t>(c.index)], c.name);
        const auto r = Registered();
        ASSERT_EQ(r.size(), 3u);
        const HotKeyRegistration& changed = r[box == IDC_START_KEY ? 0 : 1];
        EXPECT_EQ(changed.modifiers, MOD_CONTROL);
        EXPECT_EQ(changed.vk, c.vk);
      });
    }
  }
}

TEST_F(HotKeysTest, ChoosingTheOtherBoxsKeyWarnsAndFallsBackToTheStartUpKeyOrItsNeighbour) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> before;  // (box, index) chosen without conflict first
    int box;
    int index;
    int expectStart;
    int expectStop;
  } cases[] = {
      {"start takes F3 from stop: back to F2", {}, IDC_START_KEY, 2, 1, 2},
      {"start takes F2 held by stop: F1", {{IDC_START_KEY, 4}, {IDC_STOP_KEY, 1}}, IDC_START_KEY, 1, 0, 1},
      {"stop takes F2 from start: back to F3", {}, IDC_STOP_KEY, 1, 1, 2},
      {"stop takes F3 held by start: F4", {{IDC_STOP_KEY, 5}, {IDC_START_KEY, 2}}, IDC_STOP_KEY, 2, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      for (const auto& [box, index] : c.before) w.Select(box, index);
      ASSERT_EQ(BoxCount(), 0u);
      Answer(IDOK);
      w.Select(c.box, c.index);
      ASSERT_EQ(BoxCount(), 1u);
      EXPECT_EQ(LastBox().text, kSameKeys);
      EXPECT_EQ(LastBox().caption, "Tapora");
      EXPECT_EQ(LastBox().type, MB_OK | MB_ICONEXCLAMATION);
      EXPECT_EQ(w.Selection(IDC_START_KEY), c.expectStart);
      EXPECT_EQ(w.Selection(IDC_STOP_KEY), c.expectStop);
      // Registered again from what the boxes now show.
      const HWND h = dlg.GetSafeHwnd();
      EXPECT_EQ(Registered(), (std::vector<HotKeyRegistration>{{h, kHotKeyStart, MOD_CONTROL, HotkeyVirtualKey(c.expectStart)},
                                                               {h, kHotKeyStop, MOD_CONTROL, HotkeyVirtualKey(c.expectStop)},
                                                               {h, kHotKeyEndRecording, 0, 0x79}}));
    });
  }
}

// Where the desktop's settings choose the keys (GNOME), the window learns what they hold, and tells
// the user which key works and where it is changed, or that none does.
TEST_F(HotKeysTest, TheDesktopsOwnKeyIsToldWithTheWindowsKeyAndWhereToChangeIt) {
  const struct {
    const char* what;
    int startIndex;  // chosen in the window first
    int id;
    const char* desktopKey;
    std::vector<const char*> told;  // in the box, in this order; none for no box
    UINT type;
  } cases[] = {
      {"another start key", 1, kHotKeyStart, "Ctrl+F5", {"시작키", "Ctrl+F5", "Ctrl+F2", "설정 → 앱 → Tapora"}, MB_ICONINFORMATION},
      {"the window's start key changed since", 5, kHotKeyStart, "Ctrl+F2", {"Ctrl+F2", "Ctrl+F6"}, MB_ICONINFORMATION},
      {"no stop key", 1, kHotKeyStop, "", {"종료키", "Ctrl+F3", "tapora --toggle"}, MB_ICONEXCLAMATION},
      {"a hotkey the window does not name", 1, kHotKeyEndRecording, "F9", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    windows().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
      w.Select(IDC_START_KEY, c.startIndex);
      if (!c.told.empty()) Answer(IDOK);
      keyboard().TellBound(dlg.GetSafeHwnd(), c.id, c.desktopKey);
      if (c.told.empty()) {
        EXPECT_EQ(BoxCount(), 0u);
        return;
      }
      ASSERT_EQ(BoxCount(), 1u);
      EXPECT_EQ(LastBox().type, MB_OK | c.type);
      std::size_t at = 0;
      for (const char* piece : c.told) {
        at = LastBox().text.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << " missing in order from: " << LastBox().text;
      }
    });
  }
}

TEST_F(HotKeysTest, CtrlF2StartsAndCtrlF3StopsARunAsTheButtonsDo) {
  desktop().SetCursorPos({10, 20});
  RunMainWindow([](CTaporaDlg&, Window& w) {
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 1);
    EXPECT_FALSE(w.Enabled(IDC_START));
    EXPECT_TRUE(w.Enabled(IDC_STOP));
    scheduler().AdvanceMs(1000);
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0, 1000}));
    // Held down, the keys repeat the hotkey: a second start starts nothing new.
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    keyboard().ReleaseKeys();
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF3));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_TRUE(w.Enabled(IDC_START));
    EXPECT_FALSE(w.Enabled(IDC_STOP));
    scheduler().AdvanceMs(3000);
    EXPECT_EQ(Sent().size(), 2u);
    // F10 with no recording under way does nothing.
    EXPECT_TRUE(keyboard().PressHotKey(0, 0x79));
    EXPECT_EQ(BoxCount(), 0u);
  });
}

TEST_F(HotKeysTest, AHotkeyRunsItsHandlerWhileAMessageBoxIsOpen) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    windows().AnswerNextMessageBox(IDOK, [] {
      EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
      keyboard().ReleaseKeys();
      EXPECT_EQ(g_bRunning, 1) << "Ctrl+F2 started a run while the box was open";
    });
    w.Select(IDC_START_KEY, 2);  // the conflict message
    EXPECT_EQ(LastBox().text, kSameKeys);
    EXPECT_EQ(g_bRunning, 1);
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF3));
    EXPECT_EQ(g_bRunning, 0);
  });
}

// A run may hold Shift, Alt or the Windows key (a replayed Shift+click): its stop key must still stop
// it. Outside a run, and for the start key, only Ctrl with the key counts.
TEST_F(HotKeysTest, DuringARunTheStopKeyAlsoStopsItWithShiftAltOrTheWindowsKeyHeld) {
  keyboard().HoldElsewhere(MOD_CONTROL | MOD_ALT, kF3);
  RunMainWindow([](CTaporaDlg&, Window& w) {
    EXPECT_FALSE(keyboard().PressHotKey(MOD_CONTROL | MOD_SHIFT, kF3)) << "not before a run";
    for (const UINT extra : {MOD_SHIFT, MOD_WIN, MOD_SHIFT | MOD_ALT | MOD_WIN}) {
      SCOPED_TRACE(extra);
      w.Click(IDC_START);
      EXPECT_FALSE(keyboard().PressHotKey(MOD_CONTROL | extra, kF2));
      keyboard().ReleaseKeys();
      EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL | extra, kF3));
      keyboard().ReleaseKeys();
      EXPECT_EQ(g_bRunning, 0);
    }
    w.Click(IDC_START);
    EXPECT_FALSE(keyboard().PressHotKey(MOD_CONTROL | MOD_ALT, kF3)) << "another program's combination stays its own";
    // A stop key changed during the run takes the extra modifiers with it.
    w.Select(IDC_STOP_KEY, 3);
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL | MOD_SHIFT, 0x73));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 0);
    EXPECT_FALSE(keyboard().PressHotKey(MOD_CONTROL | MOD_SHIFT, 0x73)) << "not after the run";
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, 0x73));
    keyboard().ReleaseKeys();
  });
}

TEST_F(HotKeysTest, AStartKeyAnotherProgramHoldsDoesNothingAndTheOthersStillWork) {
  keyboard().HoldElsewhere(MOD_CONTROL, kF2);
  RunMainWindow([](CTaporaDlg& dlg, Window& w) {
    const HWND h = dlg.GetSafeHwnd();
    EXPECT_EQ(Registered(), (std::vector<HotKeyRegistration>{{h, kHotKeyStop, MOD_CONTROL, kF3}, {h, kHotKeyEndRecording, 0, 0x79}}));
    EXPECT_FALSE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 0);
    w.Click(IDC_START);
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF3));
    EXPECT_EQ(g_bRunning, 0);
    // A free start key works at once; F10 stays registered once.
    w.Select(IDC_START_KEY, 3);
    EXPECT_EQ(Registered().size(), 3u);
    EXPECT_TRUE(keyboard().PressHotKey(MOD_CONTROL, 0x73));
    keyboard().ReleaseKeys();
    EXPECT_EQ(g_bRunning, 1);
    w.Click(IDC_STOP);
  });
}

// The first click of a hotkey start would otherwise carry the Ctrl the user still holds.
TEST_F(HotKeysTest, AHotkeyRunWaitsForCtrlAndItsKeyToBeLetGoAtMostOneSecond) {
  const struct {
    const char* what;
    long long ctrlUpMs;  // -1: never
    long long keyUpMs;
    long long firstClickMs;  // the keys are looked at every 10 ms
  } cases[] = {
      {"both let go at 250 ms and 400 ms", 400, 250, 410},
      {"Ctrl let go before the key", 120, 300, 310},
      {"keys held: one second", -1, -1, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scheduler().Reset();
    desktop().Reset();
    RunMainWindow([&](CTaporaDlg& dlg, Window&) {
      ASSERT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
      for (long long t = 0; t < 1500; t += 10) {
        if (t == c.ctrlUpMs) keyboard().SetKeyDown(VK_CONTROL, false);
        if (t == c.keyUpMs) keyboard().SetKeyDown(static_cast<int>(kF2), false);
        scheduler().AdvanceMs(10);
      }
      ASSERT_FALSE(Sent().empty());
      // The schedule starts at the first click: the next one is a whole interval later.
      EXPECT_EQ(SentTimesMs()[0], c.firstClickMs);
      EXPECT_EQ(dlg.m_dwStartTick, static_cast<DWORD>(c.firstClickMs)) << "the time base of the run";
      EXPECT_EQ(SentTimesMs().size(), c.firstClickMs + 1000 < 1500 ? 2u : 1u);
      keyboard().ReleaseKeys();
    });
  }
}

TEST_F(HotKeysTest, StopDuringTheWaitForTheKeysSendsNothing) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    ASSERT_TRUE(keyboard().PressHotKey(MOD_CONTROL, kF2));
    scheduler().AdvanceMs(200);
    w.Click(IDC_STOP);
    keyboard().ReleaseKeys();
    scheduler().AdvanceMs(2000);
    EXPECT_TRUE(Sent().empty());
  });
}

TEST_F(HotKeysTest, AStartByTheButtonDoesNotWaitForKeysHeldDown) {
  RunMainWindow([](CTaporaDlg&, Window& w) {
    keyboard().SetKeyDown(VK_CONTROL, true);
    w.Click(IDC_START);
    scheduler().Settle();
    EXPECT_EQ(SentTimesMs(), (std::vector<long long>{0}));
    w.Click(IDC_STOP);
  });
}

}  // namespace
