// The X11 input backend against a real X server (run under tools/with-xvfb.sh, 1920x1080), checked
// by the event probe, an X client of its own that records what reaches the server.
#include <X11/keysym.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "engine/playback_input.h"
#include "input_packets.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/hooks.h"
#include "platform/hotkeys.h"
#include "platform/input.h"
#include "platform/key_repeat.h"
#include "platform/last_error.h"
#include "platform/posix/marker_files.h"
#include "platform/thread.h"
#include "platform/x11/primary_monitor.h"
#include "platform/common/vk_keysym.h"
#include "monitor_layout.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_repeat_marker.h"
#include "probe_process.h"

// Xlib's macros clash with gtest's names: after every other header.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

namespace {
using tapora::e2e::Key;
using tapora::e2e::Mouse;

using namespace std::chrono_literals;
using platform::x11::MonitorRect;
using tapora::e2e::MonitorLayout;
using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;

// The program's pixel-to-absolute scaling, for building packets at chosen pixels.
LONG Abs(int pixel, int size) { return static_cast<LONG>(65535.0 / (size - 1) * pixel); }

UINT Send(const INPUT& packet) { return SendInput(1, &packet, sizeof(INPUT)); }

void ExpectEvent(const std::optional<ProbeEvent>& ev, const std::string& kind, const std::string& detail) {
  ASSERT_TRUE(ev.has_value()) << "no " << kind << " " << detail << " reached the server";
  EXPECT_EQ(ev->kind, kind);
  EXPECT_EQ(ev->detail, detail);
}

void ExpectButton(const std::optional<ProbeEvent>& ev, const std::string& kind, int button, int x, int y) {
  ExpectEvent(ev, kind, std::to_string(button));
  if (!ev) return;
  EXPECT_EQ(ev->x, x);
  EXPECT_EQ(ev->y, y);
}

// Sets an environment variable for the scope of a test and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const platform::desktop::BackendTable& X11() { return platform::x11::Backend(); }

// The backend opened through its table as the program opens it, its guardian forked, and closed
// after the test.
class OpenedDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(X11().Probe(&why)) << why;
    ASSERT_TRUE(X11().Open(&why)) << why;
  }
  void TearDown() override { X11().Close(); }
};

class ProbedDesktop : public OpenedDesktop {
 protected:
  void SetUp() override {
    OpenedDesktop::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    ASSERT_TRUE(probe_.Start(ProbeArguments(), &why)) << why;
  }
  void TearDown() override {
    const int status = probe_.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe did not stop cleanly: " << status;
    OpenedDesktop::TearDown();
  }
  virtual std::vector<std::string> ProbeArguments() const { return {}; }

  ProbeProcess probe_;
};

TEST_F(ProbedDesktop, ClicksLandOnTheirPixelsAndKeysByName) {
  const platform::MonoTime before = platform::MonotonicNow();
  // x = 960, y = 540 as the program scales them on this screen.
  ASSERT_EQ(Send(Mouse(0x8007, 32784, 32797)), 1u);
  const std::optional<ProbeEvent> press = probe_.NextEvent();
  ExpectButton(press, "bpress", 1, 960, 540);
  ExpectButton(probe_.NextEvent(), "brelease", 1, 960, 540);
  ASSERT_TRUE(press);
  // The probe stamps with the same system-wide clock as ours.
  EXPECT_GE(press->monotonicUs, before.count());
  EXPECT_LE(press->monotonicUs, platform::MonotonicNow().count());

  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, (POINT{960, 540}));

  ASSERT_EQ(Send(Mouse(0x8019, Abs(100, 1920), Abs(1079, 1080))), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 3, 100, 1079);
  ExpectButton(probe_.NextEvent(), "brelease", 3, 100, 1079);

  ASSERT_EQ(Send(Key(0x41, false)), 1u);
  ASSERT_EQ(Send(Key(0x41, true)), 1u);
  ExpectEvent(probe_.NextEvent(), "kpress", "a");
  ExpectEvent(probe_.NextEvent(), "krelease", "a");
}

TEST_F(ProbedDesktop, AnyKeyDownSeesAHeldKeyButNoButton) {
  EXPECT_FALSE(platform::AnyKeyDown());
  ASSERT_EQ(Send(Mouse(0x8003, Abs(10, 1920), Abs(20, 1080))), 1u);  // the left button held
  EXPECT_FALSE(platform::AnyKeyDown());
  ASSERT_EQ(Send(Key(0x41, false)), 1u);
  EXPECT_TRUE(platform::AnyKeyDown());
  ASSERT_EQ(Send(Key(0x41, true)), 1u);
  EXPECT_FALSE(platform::AnyKeyDown());
  ASSERT_EQ(Send(Mouse(0x8005, Abs(10, 1920), Abs(20, 1080))), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 1, 10, 20);
  ExpectEvent(probe_.NextEvent(), "kpress", "a");
  ExpectEvent(probe_.NextEvent(), "krelease", "a");
  ExpectButton(probe_.NextEvent(), "brelease", 1, 10, 20);
}

TEST_F(ProbedDesktop, HalfClicksAndMovesActWhereEachPacketSays) {
  // A recorded drag: the press and the release are separate packets at different points.
  ASSERT_EQ(Send(Mouse(0x8003, Abs(10, 1920), Abs(20, 1080))), 1u);
  ASSERT_EQ(Send(Mouse(0x8005, Abs(1500, 1920), Abs(900, 1080))), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 1, 10, 20);
  ExpectButton(probe_.NextEvent(), "brelease", 1, 1500, 900);

  // Move only: the pointer goes there and no button event follows.
  ASSERT_EQ(Send(Mouse(0x8001, Abs(300, 1920), Abs(400, 1080))), 1u);
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, (POINT{300, 400}));

  // Several packets in one call go out in order.
  const INPUT batch[] = {Mouse(0x8009, Abs(5, 1920), Abs(6, 1080)), Mouse(0x8011, Abs(7, 1920), Abs(8, 1080))};
  ASSERT_EQ(SendInput(2, batch, sizeof(INPUT)), 2u);
  ExpectButton(probe_.NextEvent(), "bpress", 3, 5, 6);
  ExpectButton(probe_.NextEvent(), "brelease", 3, 7, 8);
  EXPECT_FALSE(probe_.NextLine(200ms)) << "the move-only packet pressed a button";
}

TEST_F(ProbedDesktop, OffScreenValuesLandOnTheNearestEdge) {
  // The unclamped values the program sends for points off the screen; the wire carries 16 bits, so
  // any wrap-around would put these clicks somewhere inside the screen instead.
  struct Case {
    LONG dx, dy;
    int x, y;
  };
  const Case cases[] = {
      {INT_MIN, INT_MAX, 0, 1079},
      {INT_MAX, INT_MIN, 1919, 0},
      {65569, -3415, 1919, 0},  // x = 1920 and x = -100 scaled
      {-3415, Abs(1200, 1080), 0, 1079},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dx=" << c.dx << " dy=" << c.dy);
    ASSERT_EQ(Send(Mouse(0x8007, c.dx, c.dy)), 1u);
    ExpectButton(probe_.NextEvent(), "bpress", 1, c.x, c.y);
    ExpectButton(probe_.NextEvent(), "brelease", 1, c.x, c.y);
  }
}

TEST_F(ProbedDesktop, VirtualKeysReachTheServerAsTheirKeys) {
  // What the probe names is the first keysym of the key pressed (KP_0's key shows KP_Insert).
  const std::pair<WORD, const char*> cases[] = {
      {0x08, "BackSpace"},    {0x09, "Tab"},          {0x0D, "Return"},       {0x1B, "Escape"},
      {0x20, "space"},        {0x21, "Prior"},        {0x22, "Next"},         {0x23, "End"},
      {0x24, "Home"},         {0x25, "Left"},         {0x26, "Up"},           {0x27, "Right"},
      {0x28, "Down"},         {0x2D, "Insert"},       {0x2E, "Delete"},       {0x30, "0"},
      {0x39, "9"},            {0x5A, "z"},            {0x70, "F1"},           {0x7B, "F12"},
      {0x10, "Shift_L"},      {0x11, "Control_L"},    {0x12, "Alt_L"},        {0xA0, "Shift_L"},
      {0xA1, "Shift_R"},      {0xA2, "Control_L"},    {0xA3, "Control_R"},    {0xA4, "Alt_L"},
      {0xA5, "Alt_R"},        {0x5B, "Super_L"},      {0x5C, "Super_R"},      {0x5D, "Menu"},
      {0x60, "KP_Insert"},    {0x6A, "KP_Multiply"},  {0x6B, "KP_Add"},       {0x6D, "KP_Subtract"},
      {0x6E, "KP_Decimal"},    {0x6F, "KP_Divide"},    {0xBA, "semicolon"},    {0xBB, "equal"},
      {0xBC, "comma"},        {0xBD, "minus"},        {0xBE, "period"},       {0xBF, "slash"},
      {0xC0, "grave"},        {0xDB, "bracketleft"},  {0xDC, "backslash"},    {0xDD, "bracketright"},
      {0xDE, "apostrophe"},   {0x13, "Pause"},        {0x2C, "Print"},        {0x91, "Scroll_Lock"},
      {0x15, "Hangul"},       {0x19, "Hangul_Hanja"},
      // Lock keys twice, leaving the locks as they were.
      {0x14, "Caps_Lock"},    {0x14, "Caps_Lock"},    {0x90, "Num_Lock"},     {0x90, "Num_Lock"},
  };
  for (const auto& [vk, name] : cases) {
    SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << vk);
    ASSERT_EQ(Send(Key(vk, false)), 1u);
    ASSERT_EQ(Send(Key(vk, true)), 1u);
    ExpectEvent(probe_.NextEvent(), "kpress", name);
    ExpectEvent(probe_.NextEvent(), "krelease", name);
  }
}

TEST_F(ProbedDesktop, PacketsThatCannotBeInjectedStopTheBatch) {
  // 0x07 is no key; F13 has no key in this server's keymap.
  for (const WORD unmapped : {WORD{0x07}, WORD{0x7C}}) {
    SCOPED_TRACE(unmapped);
    const INPUT batch[] = {Key(0x41, false), Key(unmapped, false), Key(0x42, false)};
    EXPECT_EQ(SendInput(3, batch, sizeof(INPUT)), 1u);
    ASSERT_EQ(Send(Key(0x41, true)), 1u);
    ExpectEvent(probe_.NextEvent(), "kpress", "a");
    ExpectEvent(probe_.NextEvent(), "krelease", "a");
  }
  const INPUT click = Mouse(0x8007, 0, 0);
  EXPECT_EQ(SendInput(1, &click, sizeof(INPUT) - 1), 0u);
  EXPECT_EQ(SendInput(1, nullptr, sizeof(INPUT)), 0u);
  EXPECT_FALSE(probe_.NextLine(200ms));
}

// A recording client can miss events of a burst (seen on Xvfb 21: two XRecord clients on one server
// disagreed, one with all 400 events, the other short of up to 120, its stream intact), and a key
// held through a stall auto-repeats. The devices' raw input has every injected event and no
// server repeats.
class RawProbedDesktop : public ProbedDesktop {
 protected:
  std::vector<std::string> ProbeArguments() const override { return {"--source", "raw"}; }
};

TEST_F(RawProbedDesktop, ThreadsInjectConcurrentlyOnTheirOwnConnections) {
  constexpr int kPerThread = 100;
  auto typer = [](WORD vk) {
    return [vk] {
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(Send(Key(vk, false)), 1u);
        EXPECT_EQ(Send(Key(vk, true)), 1u);
      }
    };
  };
  std::thread a(typer(0x41));
  std::thread b(typer(0x42));
  a.join();
  b.join();
  std::map<std::string, std::string> last;  // per key: the last kind seen
  std::map<std::string, int> count;
  for (int i = 0; i < 4 * kPerThread; ++i) {
    const std::optional<ProbeEvent> ev = probe_.NextEvent();
    ASSERT_TRUE(ev) << "only " << i << " events arrived";
    EXPECT_NE(last[ev->detail], ev->kind) << "event " << i << " repeats " << ev->kind << " " << ev->detail;
    last[ev->detail] = ev->kind;
    ++count[ev->detail];
  }
  EXPECT_EQ(count["a"], 2 * kPerThread);
  EXPECT_EQ(count["b"], 2 * kPerThread);
}

// A two-monitor layout made of RandR monitors on this one screen: 640 px on the left, the primary
// 1280 x 1080 right of it. Removed again when the test ends.
class TwoMonitorDesktop : public ProbedDesktop {
 protected:
  void SetUp() override {
    ProbedDesktop::SetUp();
    std::string why;
    ASSERT_TRUE(layout_.Open(&why)) << why;
    // This thread's connection exists before the layout changes, so what follows must be read afresh.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    layout_.Add("TAPORA_LEFT", false, {0, 0, 640, 1080}, false);
    layout_.Add("TAPORA_PRIMARY", true, {640, 0, 1280, 1080}, true);
  }

  MonitorLayout layout_;
};

TEST_F(TwoMonitorDesktop, CoordinatesAreThePrimaryMonitors) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);

  ASSERT_EQ(Send(Mouse(0x8007, 0, 0)), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 1, 640, 0);
  ExpectButton(probe_.NextEvent(), "brelease", 1, 640, 0);
  ASSERT_EQ(Send(Mouse(0x8019, 65535, 65535)), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 3, 1919, 1079);
  ExpectButton(probe_.NextEvent(), "brelease", 3, 1919, 1079);

  // A point on the left monitor is negative in screen coordinates.
  layout_.WarpPointer(100, 20);
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, (POINT{-540, 20}));

  // A click at the cursor stays where the cursor is, even off the primary monitor.
  ASSERT_EQ(Send(Mouse(0x8007, Abs(cursor.x, 1280), Abs(cursor.y, 1080))), 1u);
  ExpectButton(probe_.NextEvent(), "bpress", 1, 100, 20);
  ExpectButton(probe_.NextEvent(), "brelease", 1, 100, 20);
}

TEST_F(TwoMonitorDesktop, BothWaysOfFindingThePrimaryAgreeWithTheServer) {
  // The monitor list sees the user's layout; the CRTC resources (servers before RandR 1.5) see the
  // one CRTC that drives the whole screen.
  EXPECT_EQ(platform::x11::PrimaryFromMonitorList(layout_.display()), (MonitorRect{640, 0, 1280, 1080}));
  EXPECT_EQ(platform::x11::PrimaryFromResources(layout_.display()), (MonitorRect{0, 0, 1920, 1080}));
}

TEST_F(ProbedDesktop, AResolutionChangeTakesEffectAtTheNextPacket) {
  MonitorLayout layout;
  std::string why;
  ASSERT_TRUE(layout.Open(&why)) << why;
  struct Step {
    int width, height;
  };
  // Down and back up, with this thread's connection open throughout.
  for (const Step s : {Step{1280, 1024}, Step{1920, 1080}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    layout.SetResolution(s.width, s.height);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), s.height);
    ASSERT_EQ(Send(Mouse(0x8007, 65535, 65535)), 1u);
    ExpectButton(probe_.NextEvent(), "bpress", 1, s.width - 1, s.height - 1);
    ExpectButton(probe_.NextEvent(), "brelease", 1, s.width - 1, s.height - 1);
  }
}

// Collects what the probe reports for a while.
std::vector<ProbeEvent> EventsFor(ProbeProcess& probe, std::chrono::milliseconds span) {
  std::vector<ProbeEvent> events;
  const auto until = std::chrono::steady_clock::now() + span;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    if (std::optional<ProbeEvent> ev = probe.NextEvent(left)) events.push_back(*ev);
  }
  return events;
}

long Count(const std::vector<ProbeEvent>& events, const std::string& kind, const std::string& detail) {
  return std::count_if(events.begin(), events.end(), [&](const ProbeEvent& e) { return e.kind == kind && e.detail == detail; });
}

// Whether the named input device has XKB's RepeatKeys on.
bool RepeatKeysOn(const char* device) {
  Display* dpy = XOpenDisplay(nullptr);
  int count = 0;
  XDeviceInfo* devices = XListInputDevices(dpy, &count);
  XID id = 0;
  for (int i = 0; i < count; ++i) {
    if (std::string(devices[i].name) == device) id = devices[i].id;
  }
  XFreeDeviceList(devices);
  EXPECT_NE(id, 0u) << "no device " << device;
  XkbDescPtr xkb = XkbAllocKeyboard();
  xkb->device_spec = static_cast<unsigned short>(id);
  EXPECT_EQ(XkbGetControls(dpy, XkbControlsEnabledMask, xkb), Success);
  const bool on = xkb->ctrls != nullptr && (xkb->ctrls->enabled_ctrls & XkbRepeatKeysMask);
  XkbFreeKeyboard(xkb, 0, True);
  XCloseDisplay(dpy);
  return on;
}

// A key held through XTest past the server's repeat delay (660 ms on Xvfb) is repeated by the server
// unless its repeat is off; the real keyboards keep theirs.
TEST_F(ProbedDesktop, SyntheticKeysHeldWhileTheirRepeatIsOffArriveOnceAndRepeatAgainAfter) {
  // The server's keyboard passes on a key of its own later; before that, the last key came from XTest.
  ASSERT_EQ(Send(Key(0x43, false)), 1u);
  ASSERT_EQ(Send(Key(0x43, true)), 1u);
  EventsFor(probe_, 100ms);
  ASSERT_TRUE(platform::SuppressSyntheticKeyRepeat());
  ASSERT_EQ(Send(Key(0x41, false)), 1u);
  std::vector<ProbeEvent> held = EventsFor(probe_, 1500ms);
  ASSERT_EQ(Send(Key(0x41, true)), 1u);
  EXPECT_EQ(Count(held, "kpress", "a"), 1);
  ExpectEvent(probe_.NextEvent(), "krelease", "a");

  // The server's own keyboard, as a user's keyboard, never lost its repeat.
  EXPECT_TRUE(RepeatKeysOn("Xvfb keyboard"));

  platform::RestoreSyntheticKeyRepeat();
  ASSERT_EQ(Send(Key(0x41, false)), 1u);
  held = EventsFor(probe_, 1500ms);
  ASSERT_EQ(Send(Key(0x41, true)), 1u);
  EXPECT_GT(Count(held, "kpress", "a"), 3) << "the repeat was not set back";
  EventsFor(probe_, 200ms);
}

using RepeatMarker = OpenedDesktop;

// The marker file is read back only as this program wrote it.
TEST_F(RepeatMarker, ReadsBackWhatWasWrittenAndNothingElse) {
  const platform::x11::RepeatChange change{3, 8, true};
  const std::string good = platform::x11::FormatRepeatMarker(":7", 4242, change);
  std::string display;
  pid_t pid = 0;
  platform::x11::RepeatChange read;
  ASSERT_TRUE(platform::x11::ParseRepeatMarker(good, &display, &pid, &read));
  EXPECT_EQ(display, ":7");
  EXPECT_EQ(pid, 4242);
  EXPECT_EQ(read.master, 3);
  EXPECT_EQ(read.xtest, 8);
  EXPECT_TRUE(read.masterWasOn);
  auto without = [&](const std::string& line) {
    std::string text = good;
    text.erase(text.find(line), line.size());
    return text;
  };
  for (const std::string& bad : {std::string(), good.substr(good.find('\n') + 1), without("xtest 8\n"),
                                 without("pid 4242\n") + "pid -1\n", without("master 3\n") + "master 3x\n",
                                 without("master-was-on 1\n") + "master-was-on 2\n", good + "colour blue\n",
                                 without("pid 4242\n") + "pid 99999999999\n"}) {
    EXPECT_FALSE(platform::x11::ParseRepeatMarker(bad, &display, &pid, &read)) << bad;
  }
}

// At start-up, a marker of this display whose process is gone puts the repeat back and goes; a
// live process's marker and another display's stay.
TEST_F(RepeatMarker, OnlyAGoneProcesssMarkerOfThisDisplayIsPutBack) {
  char folder[] = "/tmp/tapora-marker-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);

  ASSERT_TRUE(platform::SuppressSyntheticKeyRepeat());
  const std::string own = platform::x11::RepeatMarkerPath(getpid());
  std::ifstream in(own);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string display;
  pid_t pid = 0;
  platform::x11::RepeatChange change;
  ASSERT_TRUE(platform::x11::ParseRepeatMarker(text, &display, &pid, &change)) << "marker " << own;
  EXPECT_FALSE(RepeatKeysOn("Virtual core XTEST keyboard"));
  // This process's own marker becomes one of a process that is gone, and two that must stay.
  std::filesystem::remove(own);
  std::ofstream(platform::x11::RepeatMarkerPath(gone)) << platform::x11::FormatRepeatMarker(display, gone, change);
  const std::string live = platform::x11::RepeatMarkerPath(getppid());
  std::ofstream(live) << platform::x11::FormatRepeatMarker(display, getppid(), change);
  const std::string elsewhere = platform::x11::RepeatMarkerPath(gone + 1);
  std::ofstream(elsewhere) << platform::x11::FormatRepeatMarker(display + "9", gone + 1, change);

  platform::x11::ApplyStaleRepeatMarkers();
  EXPECT_TRUE(RepeatKeysOn("Virtual core XTEST keyboard"));
  EXPECT_TRUE(RepeatKeysOn("Virtual core keyboard"));
  EXPECT_FALSE(std::filesystem::exists(platform::x11::RepeatMarkerPath(gone)));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  EXPECT_EQ(std::filesystem::status(std::string(folder) + "/tapora").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  platform::RestoreSyntheticKeyRepeat();
  std::filesystem::remove_all(folder);
  unsetenv("XDG_RUNTIME_DIR");
}

// What a replay leaves behind when it ends: nothing held on the server, and a key it presses again
// while holding it arrives as a release and a press.
TEST_F(ProbedDesktop, AReplayThatEndsReleasesExactlyWhatItHolds) {
  {
    PlaybackInput input(true);
    input.Send(Key(0xA2, false));  // left Ctrl
    input.Send(Key(0x41, false));
    input.Send(Key(0x41, false));
    input.Send(Key(0x42, false));
    input.Send(Key(0x42, true));
    input.Send(Mouse(0x8003, Abs(200, 1920), Abs(100, 1080)));
    input.Send(Mouse(0x8009, Abs(200, 1920), Abs(100, 1080)));
  }  // the run ends here
  const std::vector<std::pair<std::string, std::string>> want = {
      {"kpress", "Control_L"}, {"kpress", "a"},     {"krelease", "a"},  {"kpress", "a"},
      {"kpress", "b"},         {"krelease", "b"},   {"bpress", "1"},    {"bpress", "3"},
      {"brelease", "3"},       {"brelease", "1"},   {"krelease", "a"},  {"krelease", "Control_L"},
  };
  for (const auto& [kind, detail] : want) ExpectEvent(probe_.NextEvent(), kind, detail);
  EXPECT_FALSE(probe_.NextLine(200ms));

  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(keys[i], 0) << "a key is still down near keycode " << i * 8;
  Window root = 0;
  Window child = 0;
  int rx = 0;
  int ry = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(mask & (Button1Mask | Button3Mask), 0u);
  EXPECT_EQ(rx, 200);  // released where the pointer is
  XCloseDisplay(dpy);
}

// The window thread's loop as far as the backend sees it: what it was asked to watch and to call.
class KeptSink final : public platform::EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { watched[fd] = std::move(onReadable); }
  void UnwatchDescriptor(int fd) override { watched.erase(fd); }
  void CallSoon(std::function<void()> fn) override { soon.push_back(std::move(fn)); }
  void HotKey(HWND, int, UINT, UINT, DWORD) override {}

  std::map<int, std::function<void()>> watched;
  std::vector<std::function<void()>> soon;
};

LRESULT Ignore(int, WPARAM, LPARAM) { return 0; }

constexpr WORD kVkF3 = 0x72;

// Every public function as it must answer while no backend is open: failing as its Win32
// counterpart fails, or doing nothing.
void ExpectNothingOpen() {
  const INPUT click = Mouse(0x8007, 0, 0);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SendInput(1, &click, sizeof(INPUT)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  POINT p{7, 7};
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetCursorPos(&p));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(p, (POINT{7, 7}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(GetAsyncKeyState(0x41), 0);
  EXPECT_FALSE(platform::AnyKeyDown());
  EXPECT_FALSE(platform::SuppressSyntheticKeyRepeat());
  platform::RestoreSyntheticKeyRepeat();

  KeptSink sink;
  platform::AttachEventSink(&sink);
  HWND window = &sink;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(RegisterHotKey(window, 1, MOD_CONTROL, kVkF3));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(UnregisterHotKey(window, 1));
  EXPECT_FALSE(platform::AcceptExtraModifiers(window, 1, true));
  platform::DropWindowHotKeys(window);
  EXPECT_FALSE(platform::CapturePointer([](UINT, POINT) {}));
  platform::ReleasePointer();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD_LL, Ignore, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD_LL, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FILTER_PROC) << "checked as when open";
  EXPECT_FALSE(UnhookWindowsHookEx(reinterpret_cast<HHOOK>(&sink)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
  platform::StopHookEvents();
  EXPECT_TRUE(sink.watched.empty());
  EXPECT_TRUE(sink.soon.empty());
}

TEST(X11Lifecycle, BeforeOpenAndAfterCloseEveryCallFailsOrDoesNothing) {
  X11().Close();  // whatever an earlier test left open
  {
    SCOPED_TRACE("before Open");
    ExpectNothingOpen();
  }
  std::string why;
  ASSERT_TRUE(X11().Probe(&why)) << why;
  ASSERT_TRUE(X11().Open(&why)) << why;
  POINT p{};
  EXPECT_TRUE(GetCursorPos(&p));
  X11().Close();
  X11().Close();
  {
    SCOPED_TRACE("after Close");
    ExpectNothingOpen();
  }
}

// The descriptors the process has open now.
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

// This process's guardians that have not ended.
int LiveGuardians() {
  int live = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == "tapora-guardian" && state != 'Z') ++live;
  }
  return live;
}

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

int g_xError = 0;
int KeepXError(Display*, XErrorEvent* event) {
  g_xError = event->error_code;
  return 0;
}

// The clean end, with the backend holding all it can hold: a hotkey with its extra combinations,
// the pointer, a recording, the key repeat, a key and a button. Everything goes back, latest
// input first, and nothing the backend opened stays open.
TEST_F(ProbedDesktop, CloseGivesBackEverythingTheBackendHolds) {
  KeptSink sink;
  platform::AttachEventSink(&sink);
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));  // this thread's connection, which outlives the backend
  const std::set<int> before = OpenDescriptors();
  const std::optional<std::string> folder = platform::posix::MarkerFolder();
  ASSERT_TRUE(folder);
  const std::string heldFile = *folder + "/held-x11-" + std::to_string(getpid());
  EXPECT_TRUE(std::filesystem::exists(heldFile)) << "the page the guardian shares";
  EXPECT_TRUE(Eventually([] { return LiveGuardians() == 1; }));

  HWND window = &sink;
  ASSERT_TRUE(RegisterHotKey(window, 1, MOD_CONTROL, kVkF3));
  ASSERT_TRUE(platform::AcceptExtraModifiers(window, 1, true));
  ASSERT_TRUE(platform::CapturePointer([](UINT, POINT) {}));
  const HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, Ignore, nullptr, 0);
  ASSERT_NE(hook, nullptr) << GetLastError();
  ASSERT_TRUE(platform::SuppressSyntheticKeyRepeat());
  ASSERT_FALSE(RepeatKeysOn("Virtual core XTEST keyboard"));
  ASSERT_EQ(Send(Key(0x41, false)), 1u);
  ASSERT_EQ(Send(Mouse(0x8003, Abs(30, 1920), Abs(40, 1080))), 1u);
  ExpectEvent(probe_.NextEvent(), "kpress", "a");
  ExpectButton(probe_.NextEvent(), "bpress", 1, 30, 40);

  X11().Close();
  ExpectButton(probe_.NextEvent(), "brelease", 1, 30, 40);
  ExpectEvent(probe_.NextEvent(), "krelease", "a");
  EXPECT_FALSE(probe_.NextLine(200ms));
  const std::set<int> after = OpenDescriptors();
  EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
      << "a connection of the backend is still open";
  EXPECT_TRUE(RepeatKeysOn("Virtual core XTEST keyboard"));
  EXPECT_FALSE(std::filesystem::exists(platform::x11::RepeatMarkerPath(getpid())));
  EXPECT_FALSE(std::filesystem::exists(heldFile));
  EXPECT_TRUE(Eventually([] { return LiveGuardians() == 0; })) << "the guardian did not leave";

  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  char keys[32] = {};
  XQueryKeymap(dpy, keys);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(keys[i], 0) << "a key is still down near keycode " << i * 8;
  // Another client can take what the backend held: the hotkey, with Shift too, and the pointer.
  const XErrorHandler previous = XSetErrorHandler(KeepXError);
  g_xError = 0;
  const KeyCode f3 = XKeysymToKeycode(dpy, XK_F3);
  XGrabKey(dpy, f3, ControlMask, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XGrabKey(dpy, f3, ControlMask | ShiftMask, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  EXPECT_EQ(g_xError, 0) << "the hotkey's grabs are still held";
  XSetErrorHandler(previous);
  EXPECT_EQ(XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            GrabSuccess);
  XCloseDisplay(dpy);

  // Nothing answers any more, and what the loop still keeps of the backend does nothing.
  EXPECT_FALSE(GetCursorPos(&cursor));
  for (const auto& [fd, onReadable] : sink.watched) onReadable();
  for (const auto& fn : sink.soon) fn();
  EXPECT_TRUE(UnhookWindowsHookEx(hook)) << "the hook chain is the program's";
  X11().Close();
}

using X11Metrics = OpenedDesktop;

TEST_F(X11Metrics, ScreenAndIconSizes) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_EQ(GetSystemMetrics(99), 0);
}

using X11Display = OpenedDesktop;

TEST_F(X11Display, ReportsWhyThereIsNone) {
  std::string why = "stale";
  EXPECT_TRUE(platform::x11::DisplayAvailable(&why));
  EXPECT_EQ(why, "");
  {
    ScopedEnv env("DISPLAY", nullptr);
    EXPECT_FALSE(platform::x11::DisplayAvailable(&why));
    EXPECT_NE(why.find("DISPLAY"), std::string::npos) << why;
  }
  {
    ScopedEnv env("DISPLAY", ":987");
    EXPECT_FALSE(platform::x11::DisplayAvailable(&why));
    EXPECT_NE(why.find(":987"), std::string::npos) << why;
    EXPECT_FALSE(platform::x11::DisplayAvailable(nullptr));
  }
}

TEST_F(X11Display, InputCallsFailQuietlyWithoutOne) {
  ScopedEnv env("DISPLAY", nullptr);
  // A fresh thread opens its own connection, and finds none.
  std::thread([] {
    const INPUT packets[] = {Mouse(0x8007, 0, 0), Key(0x41, false)};
    EXPECT_EQ(SendInput(2, packets, sizeof(INPUT)), 0u);
    POINT p{7, 7};
    EXPECT_FALSE(GetCursorPos(&p));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  }).join();
}

using X11Probe = OpenedDesktop;

TEST_F(X11Probe, StopsByItselfAfterCountOrDuration) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("x11_probe_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "events").string();
  const std::string ready = (dir / "ready").string();

  ProbeProcess counted;
  std::string why;
  ASSERT_TRUE(counted.Start({"--count", "2", "--out", out, "--ready", ready}, &why)) << why;
  EXPECT_TRUE(std::filesystem::exists(ready));
  for (int i = 0; i < 3; ++i) {
    Send(Key(0x43, false));
    Send(Key(0x43, true));
  }
  const std::optional<int> status = counted.WaitExit(5s);
  ASSERT_TRUE(status) << "--count 2 did not end the probe";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::ifstream lines(out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  EXPECT_EQ(got, (std::vector<std::string>{"kpress c", "krelease c"}));

  ProbeProcess timed;
  ASSERT_TRUE(timed.Start({"--duration", "0.3"}, &why)) << why;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<int> timedStatus = timed.WaitExit(5s);
  ASSERT_TRUE(timedStatus) << "--duration did not end the probe";
  EXPECT_TRUE(WIFEXITED(*timedStatus) && WEXITSTATUS(*timedStatus) == 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  std::filesystem::remove_all(dir);
}

// Interrupts a thread with a signal whose handler does not restart system calls.
void NoOp(int) {}

TEST(X11Clock, SleepsReachTheirDeadlineThroughSignals) {
  struct sigaction sa{};
  sa.sa_handler = NoOp;
  sigemptyset(&sa.sa_mask);
  struct sigaction old{};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  struct Case {
    const char* name;
    void (*sleep)();
  };
  const Case cases[] = {
      {"SleepUntil", [] { platform::SleepUntil(platform::MonotonicNow() + 150ms); }},
      {"Sleep", [] { Sleep(150); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done{false};
    const platform::MonoTime start = platform::MonotonicNow();
    std::thread sleeper([&] {
      c.sleep();
      done = true;
    });
    for (int i = 0; i < 10 && !done; ++i) {
      std::this_thread::sleep_for(10ms);
      pthread_kill(sleeper.native_handle(), SIGUSR1);
    }
    sleeper.join();
    const auto slept = platform::MonotonicNow() - start;
    EXPECT_GE(slept, 150ms);
    EXPECT_LT(slept, 2s);  // it ends; how soon on a busy machine is for the benchmarks
  }
  sigaction(SIGUSR1, &old, nullptr);

  // A deadline already passed returns at once.
  const platform::MonoTime t0 = platform::MonotonicNow();
  platform::SleepUntil(t0 - 1s);
  platform::SleepUntil(platform::MonoTime(0));
  EXPECT_LT(platform::MonotonicNow() - t0, 20ms);
}

TEST(X11Clock, TickCountIsMillisecondsOfTheMonotonicClock) {
  for (int i = 0; i < 3; ++i) {
    const auto before = static_cast<DWORD>(platform::MonotonicNow().count() / 1000);
    const DWORD tick = GetTickCount();
    const auto after = static_cast<DWORD>(platform::MonotonicNow().count() / 1000);
    EXPECT_LE(before, tick);
    EXPECT_LE(tick, after);
    Sleep(20);
  }
  const DWORD t0 = GetTickCount();
  Sleep(50);
  EXPECT_GE(GetTickCount() - t0, 50u);
}

TEST(X11Thread, HandleReportsAndWaitsForTheBody) {
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  std::unique_ptr<platform::ThreadHandle> t = platform::StartThread([&] {
    while (!release) std::this_thread::sleep_for(1ms);
    ran = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(t->Finished());
  release = true;
  t->Join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t->Finished());
  t->Join();  // again: no effect

  // Dropping a handle waits for its body.
  std::atomic<bool> late{false};
  platform::StartThread([&] {
    std::this_thread::sleep_for(30ms);
    late = true;
  });
  EXPECT_TRUE(late);
}

TEST(VkKeysym, RecordedKeysymsReadBackAsTheirKeys) {
  const std::pair<platform::KeySymValue, WORD> cases[] = {
      {XK_a, 0x41},         {XK_A, 0x41},           {XK_Z, 0x5A},        {XK_0, 0x30},
      {XK_F24, 0x87},       {XK_KP_7, 0x67},        {XK_KP_End, 0x23},   {XK_KP_Enter, 0x0D},
      {XK_Shift_L, 0xA0},   {XK_Control_R, 0xA3},   {XK_Alt_L, 0xA4},    {XK_ISO_Level3_Shift, 0xA5},
      {XK_colon, 0xBA},     {XK_quotedbl, 0xDE},    {XK_exclam, 0x31},   {XK_parenright, 0x30},
      {XK_ISO_Left_Tab, 0x09}, {XK_Hangul, 0x15},   {XK_Super_R, 0x5C},  {XK_Print, 0x2C},
      {XK_Greek_alpha, 0},  {0, 0},
  };
  for (const auto& [keysym, vk] : cases) {
    EXPECT_EQ(platform::KeysymToVk(keysym), vk) << "keysym 0x" << std::hex << keysym;
  }
  // Every key that can be sent records back as itself; the side-neutral modifiers come back sided.
  const std::map<WORD, WORD> sided{{0x10, 0xA0}, {0x11, 0xA2}, {0x12, 0xA4}};
  for (int vk = 0; vk < 256; ++vk) {
    const platform::KeySymValue keysym = platform::VkToKeysym(static_cast<WORD>(vk));
    if (keysym == 0) continue;
    const auto it = sided.find(static_cast<WORD>(vk));
    EXPECT_EQ(platform::KeysymToVk(keysym), it != sided.end() ? it->second : vk) << "vk " << vk;
  }
}

}  // namespace
