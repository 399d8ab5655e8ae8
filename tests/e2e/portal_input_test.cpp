// The portal backend against a real KWin and its desktop portal: clicks and keys, checked by
// fullscreen windows of another process, one on each output. Run under tools/with-kwin.sh (outputs
// of 1280x800 side by side); each suite in a KWin of its own, as tests/e2e/CMakeLists.txt runs them.
//
// Plasma 6's portal asks the user once. The test's own user answers its dialog with Return, typed
// through KWin's own EIS interface (org.kde.KWin.EIS.RemoteDesktop), which asks no one; that the
// dialog is up shows as the probe's window losing the keyboard to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/backend_table.h"
#include "platform/input_messages.h"
#include "platform/last_error.h"
#include "platform/portal/portal_backend.h"
#include "platform/portal/restore_token.h"
#include "portal_fixture.h"
#include "portal_loop_sink.h"
#include "probe_process.h"
#include "pump_sink.h"

namespace {

using namespace std::chrono_literals;
using namespace portal_e2e;
using tapora::e2e::LoopSink;
using tapora::e2e::ProbeEvent;
using tapora::e2e::PumpSink;

// Its own KWin, so that this is the first start there ever was.
class PortalConsent : public PortalTest {};

TEST_F(PortalConsent, TheFirstStartAsksAndTheStoredTokenSkipsTheDialog) {
  ASSERT_NO_FATAL_FAILURE(StartProbes(1));
  ASSERT_EQ(platform::portal::LoadRestoreToken(), "") << "not the first start: run this test in a KWin of its own";
  const bool persists = RemoteDesktopVersion() >= 2;
  // Version 1 portals cannot persist: Plasma 5's never asks a program of the host, GNOME 43's
  // asks at every start.
  const bool asksEveryTime = !persists && OnGnome();

  Opened first = OpenAnswering();
  ASSERT_TRUE(first.ok) << first.why;
  EXPECT_EQ(first.asked, persists || asksEveryTime);
  struct stat st{};
  const std::string path = platform::portal::RestoreTokenPath();
  ASSERT_EQ(stat(path.c_str(), &st) == 0, persists) << path;
  if (persists) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  backend().Close();
  opened_ = false;

  Opened second = OpenAnswering();
  ASSERT_TRUE(second.ok) << second.why;
  EXPECT_EQ(second.asked, asksEveryTime) << (asksEveryTime ? "GNOME 43 asks every time" : "the stored token did not spare the dialog");
  ASSERT_EQ(ClickAt(20, 30), 3u);
  const std::optional<ProbeEvent> press = NextInput();
  ASSERT_TRUE(press) << "the restored session sends nothing";
  EXPECT_EQ(press->kind + " " + std::to_string(press->x) + "," + std::to_string(press->y), "bpress 20,30");
}

class PortalInput : public PortalTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProbes(1));
    const Opened opened = OpenAnswering();
    ASSERT_TRUE(opened.ok) << opened.why;
  }
};

TEST_F(PortalInput, TheScreenIsTheOutput) {
  EXPECT_EQ(backend().GetSystemMetrics(SM_CXSCREEN), kWidth);
  EXPECT_EQ(backend().GetSystemMetrics(SM_CYSCREEN), kHeight);
}

TEST_F(PortalInput, ClicksLandWhereAskedOnTheWholeOutput) {
  struct Case {
    int x;
    int y;
    DWORD down;
    DWORD up;
    int button;
  };
  const Case cases[] = {
      {0, 0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {kWidth - 1, kHeight - 1, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {640, 400, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 3},
      {17, 791, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(c.x, kWidth), Absolute(c.y, kHeight)),
                    Mouse(c.down), Mouse(c.up)}),
              3u);
    for (const char* kind : {"bpress", "brelease"}) {
      const std::optional<ProbeEvent> ev = NextInput();
      ASSERT_TRUE(ev) << "no " << kind;
      EXPECT_EQ(ev->kind, kind);
      EXPECT_EQ(ev->detail, std::to_string(c.button));
      EXPECT_EQ(ev->x, c.x);
      EXPECT_EQ(ev->y, c.y);
    }
  }
}

// A modifier the replay holds applies to what follows, and everything held is given back at Close.
TEST_F(PortalInput, HeldKeysApplyAndCloseReleasesThem) {
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(100, kWidth), Absolute(100, kHeight)),
                  Key(0x10), Key('A'), Key('A', true)}),
            4u);
  for (const auto& [kind, detail] : {std::pair{"kpress", "Shift_L"}, {"kpress", "A"}, {"krelease", "A"}}) {
    const std::optional<ProbeEvent> ev = NextInput();
    ASSERT_TRUE(ev) << "no " << kind << " " << detail;
    EXPECT_EQ(ev->kind, kind);
    EXPECT_EQ(ev->detail, detail);
  }
  EXPECT_EQ(backend().GetAsyncKeyState(0x10) & 0x8000, 0x8000);
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN)}), 1u);
  const std::optional<ProbeEvent> press = NextInput();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind, "bpress");
  EXPECT_TRUE(backend().AnyKeyDown());
  backend().Close();
  opened_ = false;
  std::optional<ProbeEvent> first = NextInput();
  std::optional<ProbeEvent> second = NextInput();
  ASSERT_TRUE(first && second) << "what Close gave back did not arrive";
  EXPECT_EQ(first->kind + " " + first->detail, "brelease 1");
  EXPECT_EQ(second->kind + " " + second->detail, "krelease Shift_L");
}

// The desktop's delay made endless for the replay: a key held a second gives no repeat, and the
// user's own delay comes back, with the file's bytes (Plasma) or the dconf entry (GNOME).
TEST_F(PortalInput, AKeyHeldDuringAReplayDoesNotRepeatAndTheUsersDelayComesBack) {
  const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kcminputrc";
  const std::string fixture = "[Keyboard]\nRepeatDelay=400\nRepeatRate=25\n";
  if (OnGnome()) {
    ASSERT_EQ(std::system("gsettings set org.gnome.desktop.peripherals.keyboard delay 400"), 0);
  } else {
    std::ofstream(config, std::ios::binary) << fixture;
  }
  auto repeatLine = [&](const std::string& delay) {
    for (std::optional<ProbeEvent> ev = probes_[0].NextEvent(); ev; ev = probes_[0].NextEvent()) {
      if (ev->kind == "repeat" && std::to_string(ev->x) == delay) return true;
    }
    return false;
  };
  // KWin takes the fixture's delay when told of a change, as at the end of any replay.
  ASSERT_TRUE(backend().SuppressSyntheticKeyRepeat());
  backend().RestoreSyntheticKeyRepeat();
  ASSERT_TRUE(repeatLine("400")) << "KWin did not take the fixture's delay";

  ASSERT_TRUE(backend().SuppressSyntheticKeyRepeat());
  ASSERT_TRUE(repeatLine("2147483647")) << "the delay was not made endless";
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(100, kWidth), Absolute(100, kHeight)),
                  Key('A')}),
            2u);
  const std::optional<ProbeEvent> press = NextInput();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind + " " + press->detail, "kpress a");
  std::optional<ProbeEvent> during = probes_[0].NextEvent(std::chrono::milliseconds(1000));
  while (during && during->kind != "kpress") during = probes_[0].NextEvent(std::chrono::milliseconds(500));
  EXPECT_FALSE(during) << "the key repeated: " << during->kind << " " << during->detail;
  ASSERT_EQ(Send({Key('A', true)}), 1u);
  backend().RestoreSyntheticKeyRepeat();
  EXPECT_TRUE(repeatLine("400")) << "the user's delay did not come back";
  if (OnGnome()) {
    std::string entry(64, '\0');
    FILE* dconf = popen("dconf read /org/gnome/desktop/peripherals/keyboard/delay", "r");
    ASSERT_NE(dconf, nullptr);
    entry.resize(std::fread(entry.data(), 1, entry.size(), dconf));
    pclose(dconf);
    EXPECT_EQ(entry, "uint32 400\n");
    return;
  }
  std::ifstream in(config, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), fixture);
}

TEST_F(PortalInput, AfterCloseNothingIsSent) {
  backend().Close();
  opened_ = false;
  SetLastError(0);
  EXPECT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN)}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(NextInput());
}

// Two outputs side by side (tools/with-kwin.sh --outputs 2): the program's coordinates reach past
// the primary output to the other one.
class PortalTwoOutputs : public PortalTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProbes(2));
    const Opened opened = OpenAnswering();
    ASSERT_TRUE(opened.ok) << opened.why;
  }
  void TearDown() override {
    if (opened_) backend().AttachEventSink(nullptr);
    PortalTest::TearDown();
  }

  // Any button or key a probe got; nothing means none came within the wait.
  std::optional<ProbeEvent> AnyInput(std::size_t probe, std::chrono::milliseconds wait) {
    for (std::optional<ProbeEvent> ev = probes_[probe].NextEvent(wait); ev; ev = probes_[probe].NextEvent(wait)) {
      if (ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") return ev;
    }
    return std::nullopt;
  }

  // Outlives Close, which the fixture's TearDown calls.
  PumpSink sink_;
};

struct Release {
  UINT message = 0;
  POINT pt{};
};

// The pick on KWin: a layer-shell overlay over each output takes every button, and the window
// below, fullscreen, gets none.
TEST_F(PortalTwoOutputs, APickReportsExactPointsOnBothOutputsAndTheWindowsBelowGetNothing) {
  backend().AttachEventSink(&sink_);
  std::vector<Release> releases;
  const int width = backend().GetSystemMetrics(SM_CXSCREEN);
  const int height = backend().GetSystemMetrics(SM_CYSCREEN);
  auto moveTo = [&](int x, int y) {
    return Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(x, width), Absolute(y, height))});
  };
  ASSERT_EQ(moveTo(300, 200), 1u);
  ASSERT_TRUE(backend().CapturePointer([&](UINT message, POINT pt) { releases.push_back({message, pt}); }));
  // A click where the pointer already is: nothing moves it onto the overlay that appeared under it.
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 2u);
  ASSERT_TRUE(sink_.PumpUntil([&] { return releases.size() == 1; })) << "the still pointer's click was not reported";
  EXPECT_EQ(releases[0].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(releases[0].pt, (POINT{300, 200}));
  POINT during{-1, -1};
  EXPECT_TRUE(backend().GetCursorPos(&during));
  EXPECT_EQ(during, (POINT{300, 200}));

  struct Case {
    const char* what;
    int x;
    int y;
    bool right;
  };
  const Case cases[] = {
      {"first output's corner", 0, 0, false},
      {"first output's far corner", kWidth - 1, kHeight - 1, true},
      {"first output's middle", kWidth / 2, kHeight / 2, false},
      {"second output's corner", kWidth, 0, true},
      {"second output's middle", kWidth + kWidth / 2, kHeight / 2, false},
      {"second output's far corner", 2 * kWidth - 1, kHeight - 1, false},
      {"second output's bottom-left corner", kWidth, kHeight - 1, true},
      {"first output's top-right corner", kWidth - 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    releases.clear();
    const DWORD down = c.right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    ASSERT_EQ(moveTo(c.x, c.y), 1u);
    ASSERT_EQ(Send({Mouse(down), Mouse(down << 1)}), 2u);
    ASSERT_TRUE(sink_.PumpUntil([&] { return !releases.empty(); })) << "no release reported";
    EXPECT_EQ(releases[0].message, static_cast<UINT>(c.right ? WM_RBUTTONUP : WM_LBUTTONUP));
    EXPECT_EQ(releases[0].pt, (POINT{c.x, c.y}));
  }
  for (std::size_t probe = 0; probe < 2; ++probe) {
    const std::optional<ProbeEvent> leaked = AnyInput(probe, 300ms);
    EXPECT_FALSE(leaked) << "output " << probe << "'s window got " << leaked->kind << " " << leaked->detail;
  }
}

TEST_F(PortalTwoOutputs, OnceThePickEndsTheWindowsBelowGetClicksAgain) {
  backend().AttachEventSink(&sink_);
  std::vector<Release> releases;
  ASSERT_TRUE(backend().CapturePointer([&](UINT message, POINT pt) { releases.push_back({message, pt}); }));
  ASSERT_EQ(ClickAt(kWidth + 100, 100), 3u);
  ASSERT_TRUE(sink_.PumpUntil([&] { return releases.size() == 1; }));
  backend().ReleasePointer();
  SetLastError(0);
  POINT after{-1, -1};
  EXPECT_FALSE(backend().GetCursorPos(&after)) << "only a pick knows where the pointer is";
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The first on the output the pointer is already over, where nothing moves it off the overlay
  // that went away.
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 2u);
  for (const char* kind : {"bpress", "brelease"}) {
    const std::optional<ProbeEvent> ev = AnyInput(1, 3s);
    ASSERT_TRUE(ev) << "no " << kind << " on the second output";
    EXPECT_EQ(ev->kind + " " + std::to_string(ev->x) + "," + std::to_string(ev->y), std::string(kind) + " 100,100");
  }
  ASSERT_EQ(ClickAt(40, 50), 3u);
  for (const char* kind : {"bpress", "brelease"}) {
    const std::optional<ProbeEvent> ev = AnyInput(0, 3s);
    ASSERT_TRUE(ev) << "no " << kind << " on the first output";
    EXPECT_EQ(ev->kind + " " + std::to_string(ev->x) + "," + std::to_string(ev->y), std::string(kind) + " 40,50");
  }
  EXPECT_EQ(releases.size(), 1u) << "the ended pick still reported";
}

// Close drops a pick that is still up: the next backend's session clicks the window below.
TEST_F(PortalTwoOutputs, CloseEndsAPickStillUp) {
  backend().AttachEventSink(&sink_);
  ASSERT_TRUE(backend().CapturePointer([](UINT, POINT) {}));
  backend().AttachEventSink(nullptr);
  backend().Close();
  opened_ = false;
  const Opened again = OpenAnswering();
  ASSERT_TRUE(again.ok) << again.why;
  ASSERT_EQ(ClickAt(200, 300), 3u);
  const std::optional<ProbeEvent> press = AnyInput(0, 3s);
  ASSERT_TRUE(press) << "the overlays outlived Close";
  EXPECT_EQ(press->kind + " " + std::to_string(press->x) + "," + std::to_string(press->y), "bpress 200,300");
}

TEST_F(PortalTwoOutputs, ClicksLandOnBothAndAcrossTheEdge) {
  struct Case {
    const char* what;
    int x;
    int y;
    std::size_t probe;
    int localX;
    int localY;
  };
  // In this order: each of the middle ones crosses the edge and ends near it, which Plasma 6's edge
  // barrier would hold back.
  const Case cases[] = {
      {"first output's corner", 0, 0, 0, 0, 0},
      {"second output's first column", kWidth, 0, 1, 0, 0},
      {"first output's last column", kWidth - 1, 400, 0, kWidth - 1, 400},
      {"just over the edge", kWidth + 2, 799, 1, 2, 799},
      {"back just before it", kWidth - 3, 10, 0, kWidth - 3, 10},
      {"second output's far corner", 2 * kWidth - 1, kHeight - 1, 1, kWidth - 1, kHeight - 1},
      {"off the layout, right and below", 3000, 900, 1, kWidth - 1, kHeight - 1},
      {"off the layout, left and above", -20, -20, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ClickAt(c.x, c.y), 3u);
    for (const char* kind : {"bpress", "brelease"}) {
      const std::optional<ProbeEvent> ev = NextInput(c.probe);
      ASSERT_TRUE(ev) << "no " << kind << " on output " << c.probe;
      EXPECT_EQ(ev->kind, kind);
      EXPECT_EQ(ev->x, c.localX);
      EXPECT_EQ(ev->y, c.localY);
    }
  }
}

// A program killed while it holds Shift, a letter and the left button: nothing stays held. KWin 5.27
// releases nothing of a killed program's session: the guardian's own session does, silently, with
// the consent a first start stored. KWin 6.3 releases all three itself, as long as the seat keeps a
// pointer (a real desktop's mouse); headless, the program's devices would be the seat's last, and
// the probe's pointer would go with them. The test's user stands in for that mouse.
// Input our backend held, let go of by someone else: the test's user, with a pointer and keyboard
// of its own on the seat as a real desktop has, sees the releases and then nothing held.
class HeldInputWatch : public PortalTest {
 protected:
  void ConnectUser() {
    std::string why;
    user_ = TestUser::Connect(&why);
    ASSERT_TRUE(user_) << why;
    DrainProbe();
  }

  // What a session's start brings (GNOME's Shift taps, a pointer's leave and enter) is no part
  // of the test.
  void DrainProbe() {
    while (probes_[0].NextLine(300ms)) {
    }
  }

  // A release as the probe tells it; a letter by its key, whichever Shift state it was let go in.
  static std::string Folded(const ProbeEvent& ev) {
    std::string detail = ev.detail;
    if (detail.size() == 1) detail[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(detail[0])));
    return ev.kind + " " + detail;
  }
  // The releases the probe sees, in any order, until the three came or a few seconds went by. A
  // key still held repeats at the probe meanwhile: presses are passed over.
  std::multiset<std::string> Releases(const std::multiset<std::string>& expected) {
    std::multiset<std::string> seen;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         seen.size() < expected.size() && std::chrono::steady_clock::now() < end;) {
      const std::optional<ProbeEvent> ev = NextInput();
      if (!ev) break;
      if (ev->kind.find("release") != std::string::npos) seen.insert(Folded(*ev));
    }
    return seen;
  }

  // The user's own key and click arrive plain: no Shift, no button still down.
  void ExpectNothingHeld() {
    ASSERT_TRUE(user_->Type('b'));
    EXPECT_EQ(NextInputText(), "kpress b");
    EXPECT_EQ(NextInputText(), "krelease b");
    ASSERT_TRUE(user_->MoveTo(300, 400));
    ASSERT_TRUE(user_->Button(kBtnLeft, true));
    ASSERT_TRUE(user_->Button(kBtnLeft, false));
    EXPECT_EQ(NextInputText(), "bpress 1") << "the user's click did not arrive";
    EXPECT_EQ(NextInputText(), "brelease 1");
  }

  static constexpr int kBtnLeft = 0x110;
  const std::multiset<std::string> all_ = {"brelease 1", "krelease a", "krelease Shift_L"};
  std::unique_ptr<TestUser> user_;
};

class PortalKill : public HeldInputWatch {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProbes(1));
    ASSERT_NO_FATAL_FAILURE(OpenOrFail());
    CloseBackend();
    ASSERT_NO_FATAL_FAILURE(ConnectUser());
  }
  void TearDown() override {
    if (holder_ > 0) {
      kill(holder_, SIGKILL);
      waitpid(holder_, nullptr, 0);
    }
    PortalTest::TearDown();
  }

  // A program of its own that opens the backend and holds the three.
  void StartHolder() {
    // GNOME 43 asks at every start.
    std::unique_ptr<ConsentUser> consent;
    if (OnGnome()) consent = std::make_unique<ConsentUser>();
    int opened[2];
    int go[2];
    int ready[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      close(opened[0]);
      close(go[1]);
      close(ready[0]);
      const platform::desktop::BackendTable& backend = platform::portal::Backend();
      if (!backend.Probe(nullptr) || !backend.Open(nullptr)) _exit(2);
      char byte = 1;
      if (write(opened[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(4);
      const INPUT held[] = {Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(200, kWidth), Absolute(300, kHeight)),
                            Key(0x10), Key('A'), Mouse(MOUSEEVENTF_LEFTDOWN)};
      if (backend.SendInput(4, held, sizeof(INPUT)) != 4) _exit(3);
      if (write(ready[1], &byte, 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(opened[1]);
    close(go[0]);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(opened[0], &byte, 1), 1) << "the holding program did not open the backend";
    close(opened[0]);
    consent.reset();
    DrainProbe();
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holding program did not send";
    close(ready[0]);
    EXPECT_EQ(NextInputText(), "kpress Shift_L");
    EXPECT_EQ(NextInputText(), "kpress A");
    EXPECT_EQ(NextInputText(), "bpress 1");
  }

  void KillHolder() {
    ASSERT_EQ(kill(holder_, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder_, nullptr, 0), holder_);
    holder_ = 0;
  }

  pid_t holder_ = 0;
};

TEST_F(PortalKill, WhatAKilledProgramHeldIsReleased) {
  ASSERT_NO_FATAL_FAILURE(StartHolder());
  ASSERT_NO_FATAL_FAILURE(KillHolder());
  EXPECT_EQ(Releases(all_), all_);
  ExpectNothingHeld();
}

// The user ends our session where Plasma offers it: the "End" of the KDE portal's "Remote Desktop"
// tray item, clicked through the item's menu (com.canonical.dbusmenu), as a tray would. On KWin
// 5.27 that closes the session from outside (Session.Closed); killing the KDE portal does not.
class TrayMenu {
 public:
  // The id of the item labelled label in a menu layout ((ia{sv}av), read from m), or -1.
  static int FindItem(sd_bus_message* m, const std::string& label) {
    int found = -1;
    int id = 0;
    if (sd_bus_message_enter_container(m, 'r', "ia{sv}av") <= 0 || sd_bus_message_read(m, "i", &id) < 0) return -1;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return -1;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) return -1;
      const char* text = nullptr;
      if (std::string(key) == "label" && sd_bus_message_enter_container(m, 'v', "s") > 0) {
        if (sd_bus_message_read(m, "s", &text) < 0) return -1;
        if (text == label) found = id;
        sd_bus_message_exit_container(m);
      } else if (sd_bus_message_skip(m, "v") < 0) {
        return -1;
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    if (sd_bus_message_enter_container(m, 'a', "v") <= 0) return -1;
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
      const int child = FindItem(m, label);
      if (found < 0) found = child;
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    return found;
  }

  // Clicks "End" in the menu of every tray item the KDE portal shows; false when there is none.
  static bool ClickEnd(std::string* why) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
      *why = "no session bus";
      return false;
    }
    bool clicked = false;
    sd_bus_message* reply = nullptr;
    std::uint32_t portalPid = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", nullptr, &reply, "s",
                           "org.freedesktop.impl.portal.desktop.kde") >= 0) {
      sd_bus_message_read(reply, "u", &portalPid);
    }
    reply = sd_bus_message_unref(reply);
    char** names = nullptr;
    sd_bus_list_names(bus, &names, nullptr);
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
      std::uint32_t pid = 0;
      if ((*name)[0] == ':' &&
          sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", nullptr, &reply, "s", *name) >= 0) {
        sd_bus_message_read(reply, "u", &pid);
      }
      reply = sd_bus_message_unref(reply);
      if (pid == 0 || pid != portalPid) continue;
      if (sd_bus_call_method(bus, *name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", nullptr, &reply, "iias", 0,
                             -1, 0) >= 0) {
        std::uint32_t revision = 0;
        const int end = sd_bus_message_read(reply, "u", &revision) >= 0 ? FindItem(reply, "End") : -1;
        if (end >= 0 && sd_bus_call_method(bus, *name, "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr, nullptr,
                                           "isvu", end, "clicked", "s", "", 0u) >= 0) {
          clicked = true;
        }
      }
      reply = sd_bus_message_unref(reply);
    }
    for (char** name = names; name != nullptr && *name != nullptr; ++name) free(*name);
    free(names);
    sd_bus_flush_close_unref(bus);
    if (!clicked) *why = "the KDE portal shows no tray item with an \"End\"";
    return clicked;
  }
};

// The user ends our session where gnome-shell offers it: the × of the sharing indicator in the top
// bar ("Stop Screen Sharing"), found through AT-SPI by gnome/stop_sharing.py and clicked by the
// test's user.
bool ClickStopScreenSharing(TestUser& user, std::string* why) {
  const std::string command = std::string(TAPORA_E2E_PYTHON) + " " + TAPORA_STOP_SHARING;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) {
    *why = "cannot run " + command;
    return false;
  }
  int x = -1;
  int y = -1;
  const bool read = std::fscanf(out, "%d %d", &x, &y) == 2;
  const int status = pclose(out);
  if (!read || status != 0) {
    *why = "gnome-shell shows no \"Stop Screen Sharing\"";
    return false;
  }
  constexpr int kBtnLeft = 0x110;
  if (!user.MoveTo(x, y, why) || !user.Button(kBtnLeft, true, why)) return false;
  // The press ends every remote-control session, the user's own too: its release has nowhere to go.
  user.Button(kBtnLeft, false, nullptr);
  return true;
}

// Ended from outside while our input holds Shift, a letter and the left button: the backend says
// so, and gives back what it held (KWin 5.27 releases nothing of a closed session); nothing goes
// out afterwards.
class PortalClosedOutside : public HeldInputWatch {
 protected:
  void SetUp() override {
    // A fullscreen window would hide gnome-shell's top bar.
    ASSERT_NO_FATAL_FAILURE(StartProbes(1, OnGnome()));
    const Opened opened = OpenAnswering();
    ASSERT_TRUE(opened.ok) << opened.why;
    ASSERT_NO_FATAL_FAILURE(ConnectUser());
  }

  bool EndFromTheDesktop(std::string* why) {
    return OnGnome() ? ClickStopScreenSharing(*user_, why) : TrayMenu::ClickEnd(why);
  }
};

TEST_F(PortalClosedOutside, TheReportArrivesAndWhatWasHeldIsReleased) {
  LoopSink sink;
  backend().AttachEventSink(&sink);
  // gnome-shell's × is clicked: a button of ours held down would keep the pointer's grab on the
  // window below it.
  const bool holdButton = !OnGnome();
  const std::multiset<std::string> held =
      holdButton ? all_ : std::multiset<std::string>{"krelease a", "krelease Shift_L"};
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(200, kWidth), Absolute(300, kHeight)),
                  Key(0x10), Key('A'), Mouse(holdButton ? MOUSEEVENTF_LEFTDOWN : 0)}),
            4u);
  auto next = [&] {
    const std::optional<ProbeEvent> ev = NextInput();
    return ev ? ev->kind + " " + ev->detail : std::string("nothing");
  };
  EXPECT_EQ(next(), "kpress Shift_L");
  EXPECT_EQ(next(), "kpress A");
  if (holdButton) {
    EXPECT_EQ(next(), "bpress 1");
  }

  std::string why;
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(EndFromTheDesktop(&why)) << why;
  ASSERT_TRUE(sink.Run(5s, [&] { return !sink.takenBack.empty(); })) << "no report of the session's end";
  const auto reported = std::chrono::steady_clock::now();
  std::printf("report %lld ms after the click that ended it\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(reported - ended).count()));
  // On Plasma 6 libei's socket may close before the session's Closed arrives: either is the end.
  ASSERT_EQ(sink.takenBack.size(), 1u);
  EXPECT_TRUE(sink.takenBack[0] == "the desktop ended its remote-control session" ||
              sink.takenBack[0] == "the desktop closed its input connection")
      << sink.takenBack[0];
  // KWin 6.3 lets go of a closed session's keys itself, in an order of its own.
  EXPECT_EQ(Releases(held), held);
  EXPECT_FALSE(backend().AnyKeyDown());

  SetLastError(0);
  EXPECT_EQ(ClickAt(20, 30), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  sink.Run(300ms);
  EXPECT_EQ(sink.takenBack.size(), 1u) << "reported more than once";
  EXPECT_FALSE(NextInput()) << "something went out after the end";
  // Plasma 5.27's End closes every remote-control session, the user's too, as GNOME's does.
  user_.reset();
  ASSERT_NO_FATAL_FAILURE(ConnectUser());
  ExpectNothingHeld();
}

}  // namespace
