// The portal backend against a real KWin and its desktop portal: clicks and keys, checked by
// fullscreen windows of another process, one on each output. Run under tools/with-kwin.sh (outputs
// of 1280x800 side by side); each suite in a KWin of its own, as tests/e2e/CMakeLists.txt runs them.
//
// Plasma 6's portal asks the user once. The test's own user answers its dialog with Return, typed
// through KWin's own EIS interface (org.kde.KWin.EIS.RemoteDesktop), which asks no one; that the
// dialog is up shows as the probe's window losing the keyboard to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/backend_table.h"
#include "platform/input_messages.h"
#include "platform/last_error.h"
#include "platform/portal/portal_backend.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"
#include "platform/portal/restore_token.h"
#include "probe_process.h"
#include "pump_sink.h"

#if TAPORA_PORTAL_EI
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/portal/ei_sender.h"
#endif

namespace {

using namespace std::chrono_literals;
using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;
using tapora::e2e::PumpSink;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr std::uint32_t kReturnKeysym = 0xff0d;

INPUT Mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  return in;
}

INPUT Key(WORD vk, bool up = false) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// 0..65535 across the screen the backend reports, as the program scales a pixel; beyond it for
// the pixels of the other outputs.
LONG Absolute(int pixel, int size) {
  return static_cast<LONG>((static_cast<long long>(pixel) * 65535 + (size - 1) / 2) / (size - 1));
}

bool StartsWith(const std::optional<std::string>& line, const char* prefix) {
  return line && line->rfind(prefix, 0) == 0;
}

#if TAPORA_PORTAL_EI
// The test's user at the keyboard: a device of KWin's own. KWin drops it with our bus connection,
// which lives as long as this.
class KWinUser {
 public:
  static std::unique_ptr<KWinUser> Connect(std::string* why) {
    std::unique_ptr<KWinUser> self(new KWinUser);
    if (sd_bus_open_user(&self->bus_) < 0) {
      *why = "no session bus";
      return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    constexpr int kKeyboardAndPointer = 3;
    int r = sd_bus_call_method(self->bus_, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop",
                               "org.kde.KWin.EIS.RemoteDesktop", "connectToEIS", &error, &reply, "i", kKeyboardAndPointer);
    int fd = -1;
    int cookie = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "hi", &fd, &cookie);
    if (r >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r < 0 || fd < 0) {
      *why = std::string("KWin's connectToEIS: ") + (error.message != nullptr ? error.message : "failed");
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0 || fd < 0) return nullptr;
    self->ei_ = platform::portal::EiSender::Connect(fd, "tapora test user", why);
    if (!self->ei_) return nullptr;
    return self;
  }
  ~KWinUser() {
    ei_.reset();
    sd_bus_flush_close_unref(bus_);
  }
  bool Type(std::uint32_t keysym, std::string* why) {
    return ei_->Keysym(keysym, true, why) && ei_->Keysym(keysym, false, why);
  }

 private:
  KWinUser() = default;
  sd_bus* bus_ = nullptr;
  std::unique_ptr<platform::portal::EiSender> ei_;
};
#endif

std::uint32_t RemoteDesktopVersion() {
  std::string why;
  const std::unique_ptr<platform::portal::PortalBus> bus = platform::portal::PortalBus::Open(&why);
  return bus ? bus->Version(platform::portal::RemoteDesktop::kInterface) : 0;
}

class PortalTest : public testing::Test {
 protected:
  void TearDown() override {
    if (opened_) backend().Close();
    for (ProbeProcess& probe : probes_) probe.Stop();
  }
  static const platform::desktop::BackendTable& backend() { return platform::portal::Backend(); }

  // A fullscreen window on each output; the last one has the keyboard.
  void StartProbes(int outputs) {
    setenv("TAPORA_BACKEND", "portal", 1);
    probes_ = std::vector<ProbeProcess>(static_cast<std::size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
      std::string why;
      ASSERT_TRUE(probes_[static_cast<std::size_t>(i)].Start({"--output", std::to_string(i)}, &why)) << why;
    }
    for (std::optional<std::string> line; !StartsWith(line, "enter keyboard");) {
      line = probes_.back().NextLine();
      ASSERT_TRUE(line) << "the probe never got the keyboard";
    }
  }

  struct Opened {
    bool ok = false;
    std::string why;
    bool asked = false;  // a dialog took the keyboard meanwhile
  };
  // Probes and opens the backend as the program does; where the desktop asks for consent, the
  // user allows it, and the probe has the keyboard back before this returns.
  Opened OpenAnswering() {
    std::future<Opened> opening = std::async(std::launch::async, [] {
      Opened o;
      o.ok = backend().Probe(&o.why) && backend().Open(&o.why);
      return o;
    });
    ProbeProcess& focused = probes_.back();
    bool asked = false;
    bool back = false;
    auto nextAnswer = std::chrono::steady_clock::time_point::max();
#if TAPORA_PORTAL_EI
    std::unique_ptr<KWinUser> user;
#endif
    while (opening.wait_for(0ms) != std::future_status::ready) {
      const std::optional<std::string> line = focused.NextLine(50ms);
      if (StartsWith(line, "leave keyboard")) {
        asked = true;
        // The dialog takes the keyboard before it takes keys.
        nextAnswer = std::chrono::steady_clock::now() + 300ms;
      }
      back = back || (asked && StartsWith(line, "enter keyboard"));
      if (!asked || back || std::chrono::steady_clock::now() < nextAnswer) continue;
      nextAnswer = std::chrono::steady_clock::now() + 2s;
#if TAPORA_PORTAL_EI
      std::string why;
      if (!user) user = KWinUser::Connect(&why);
      if (!user || !user->Type(kReturnKeysym, &why)) ADD_FAILURE() << "the user could not answer the dialog: " << why;
#else
      ADD_FAILURE() << "the desktop asks for consent, and a build without libei has no user to answer it";
      nextAnswer = std::chrono::steady_clock::time_point::max();
#endif
    }
    Opened opened = opening.get();
    opened.asked = asked;
    opened_ = opened.ok;
    for (auto deadline = std::chrono::steady_clock::now() + 3s; asked && !back;) {
      back = StartsWith(focused.NextLine(100ms), "enter keyboard");
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the probe did not get the keyboard back after the dialog";
        break;
      }
    }
    // Whatever else the dialog's going caused (a pointer enter, modifiers) is not the test's input.
    while (asked && focused.NextLine(200ms)) {
    }
    return opened;
  }

  // The next button or key line of a probe; enter, leave and modifier lines are passed over.
  std::optional<ProbeEvent> NextInput(std::size_t probe = 0) {
    for (;;) {
      std::optional<ProbeEvent> ev = probes_[probe].NextEvent();
      if (!ev || ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") {
        return ev;
      }
    }
  }

  UINT Send(std::initializer_list<INPUT> packets) {
    return backend().SendInput(static_cast<UINT>(packets.size()), packets.begin(), sizeof(INPUT));
  }

  // A left click at x, y of the layout.
  UINT ClickAt(int x, int y) {
    const int width = backend().GetSystemMetrics(SM_CXSCREEN);
    const int height = backend().GetSystemMetrics(SM_CYSCREEN);
    return Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(x, width), Absolute(y, height)),
                 Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)});
  }

  std::vector<ProbeProcess> probes_;
  bool opened_ = false;
};

// Its own KWin, so that this is the first start there ever was.
class PortalConsent : public PortalTest {};

TEST_F(PortalConsent, TheFirstStartAsksAndTheStoredTokenSkipsTheDialog) {
  ASSERT_NO_FATAL_FAILURE(StartProbes(1));
  ASSERT_EQ(platform::portal::LoadRestoreToken(), "") << "not the first start: run this test in a KWin of its own";
  const bool persists = RemoteDesktopVersion() >= 2;

  Opened first = OpenAnswering();
  ASSERT_TRUE(first.ok) << first.why;
  // Version 1 portals (Plasma 5) never ask a program of the host, and cannot persist.
  EXPECT_EQ(first.asked, persists);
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
  EXPECT_FALSE(second.asked) << "the stored token did not spare the dialog";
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

// Plasma's delay made endless for the replay: a key held a second gives no repeat, and the user's
// own delay, and the file's bytes, come back.
TEST_F(PortalInput, AKeyHeldDuringAReplayDoesNotRepeatAndTheUsersDelayComesBack) {
  const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kcminputrc";
  const std::string fixture = "[Keyboard]\nRepeatDelay=400\nRepeatRate=25\n";
  { std::ofstream(config, std::ios::binary) << fixture; }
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

// KWin 5.27 releases nothing a killed program's session held: the guardian's own session does,
// silently, with the consent that a first start stored (where the desktop asks for one).
class PortalKill : public PortalTest {};

TEST_F(PortalKill, WhatAKilledProgramHeldIsReleased) {
  ASSERT_NO_FATAL_FAILURE(StartProbes(1));
  const Opened consent = OpenAnswering();
  ASSERT_TRUE(consent.ok) << consent.why;
  backend().Close();
  opened_ = false;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    setenv("TAPORA_BACKEND", "portal", 1);
    const platform::desktop::BackendTable& backend = platform::portal::Backend();
    if (!backend.Probe(nullptr) || !backend.Open(nullptr)) _exit(2);
    const INPUT held[] = {Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(200, kWidth), Absolute(300, kHeight)),
                          Key(0x10), Key('A'), Mouse(MOUSEEVENTF_LEFTDOWN)};
    if (backend.SendInput(4, held, sizeof(INPUT)) != 4) _exit(3);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holding program did not start";
  close(ready[0]);
  auto next = [&] {
    const std::optional<ProbeEvent> ev = NextInput();
    return ev ? ev->kind + " " + ev->detail : std::string("nothing");
  };
  EXPECT_EQ(next(), "kpress Shift_L");
  EXPECT_EQ(next(), "kpress A");
  EXPECT_EQ(next(), "bpress 1");
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(next(), "brelease 1");
  EXPECT_EQ(next(), "krelease A");
  EXPECT_EQ(next(), "krelease Shift_L");
}

}  // namespace
