// The pick on GNOME, where mutter has no layer-shell: fullscreen windows over both monitors that
// paint the screen as it was. Run under tools/with-mutter.sh --a11y --outputs 2, with --shell (its
// top bar, and the Screenshot portal the picture comes from) or without (no picture: plain grey).
// What the screen shows is read through mutter's own screen cast (gnome/screen_pixels.py).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input_messages.h"
#include "platform/last_error.h"
#include "portal_fixture.h"
#include "probe_process.h"
#include "pump_sink.h"

namespace {

using namespace std::chrono_literals;
using namespace portal_e2e;
using tapora::e2e::ProbeEvent;
using tapora::e2e::PumpSink;

// Each monitor's window below the pick is of its own colour.
constexpr std::uint32_t kColors[] = {0x2e8b57, 0xc0392b};
// What the pick paints where it has no picture.
constexpr std::uint32_t kNoPicture = 0x808080;
constexpr std::uint32_t kEscapeKeysym = 0xff1b;

bool ShellRuns() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_message* reply = nullptr;
  int has = 0;
  const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", "org.gnome.Shell");
  if (r >= 0) sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return has != 0;
}

// The user allowed screenshots for programs of the host once (GNOME's dialog, whose answer the
// permission store keeps).
bool AllowScreenshots(std::string* why) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus, "org.freedesktop.impl.portal.PermissionStore",
                                   "/org/freedesktop/impl/portal/PermissionStore",
                                   "org.freedesktop.impl.portal.PermissionStore", "SetPermission", &error, nullptr,
                                   "sbssas", "screenshot", 1, "screenshot", "", 1, "yes");
  if (r < 0) *why = std::string("the permission store: ") + (error.message != nullptr ? error.message : "failed");
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

// The colours at points of the layout, as the screen shows them now.
std::map<std::pair<int, int>, std::uint32_t> ScreenAt(const std::vector<std::pair<int, int>>& points) {
  std::string command = std::string(TAPORA_E2E_PYTHON) + " " + TAPORA_SCREEN_PIXELS + " 0 0 " +
                        std::to_string(2 * kWidth) + " " + std::to_string(kHeight);
  for (const auto& [x, y] : points) command += " --at " + std::to_string(x) + "," + std::to_string(y);
  std::map<std::pair<int, int>, std::uint32_t> colours;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return colours;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    int x = 0;
    int y = 0;
    unsigned rgb = 0;
    if (std::sscanf(line, "pixel %d,%d %x", &x, &y, &rgb) == 3) colours[{x, y}] = rgb;
  }
  pclose(out);
  return colours;
}

// Within what a colour conversion may change.
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 3) return false;
  }
  return true;
}

std::string Hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06x", rgb);
  return text;
}

struct Release {
  UINT message = 0;
  POINT pt{};
};

class GnomePick : public PortalTest {
 protected:
  void SetUp() override {
    shell_ = ShellRuns();
    setenv("TAPORA_BACKEND", "portal", 1);
    std::string why;
    if (shell_) {
      ASSERT_TRUE(AllowScreenshots(&why)) << why;
    }
    seatUser_ = TestUser::Connect(&why);
    ASSERT_TRUE(seatUser_) << why;
    probes_ = std::vector<tapora::e2e::ProbeProcess>(2);
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(probes_[i].Start({"--output", std::to_string(i), "--color", Hex(kColors[i])}, &why)) << why;
    }
    for (std::optional<std::string> line; !StartsWith(line, "enter keyboard");) {
      line = probes_.back().NextLine();
      ASSERT_TRUE(line) << "the probe never got the keyboard";
    }
    const Opened opened = OpenAnswering();
    ASSERT_TRUE(opened.ok) << opened.why;
    backend().AttachEventSink(&sink_);
    width_ = backend().GetSystemMetrics(SM_CXSCREEN);
    height_ = backend().GetSystemMetrics(SM_CYSCREEN);
  }
  void TearDown() override {
    if (opened_) backend().AttachEventSink(nullptr);
    PortalTest::TearDown();
  }

  UINT MoveTo(int x, int y) {
    return Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(x, width_), Absolute(y, height_))});
  }

  // mutter gives the pointer to a window that appears under it only on the frame that shows it,
  // while its map animation may still scale it (bare mutter), and sends nothing more until the
  // pointer moves: the test's pointer moves until the pick sees it where it is.
  bool AwaitPickAt(int x, int y) {
    for (int tries = 0; tries < 40; ++tries) {
      if (MoveTo(x, y) != 1u) return false;
      POINT seen{-1, -1};
      sink_.PumpUntil([&] { return backend().GetCursorPos(&seen) && seen == POINT{x, y}; }, 50ms);
      if (seen == (POINT{x, y})) return true;
    }
    return false;
  }

  bool Capture() {
    return backend().CapturePointer([this](UINT message, POINT pt) { releases_.push_back({message, pt}); });
  }

  std::optional<ProbeEvent> AnyInput(std::size_t probe, std::chrono::milliseconds wait) {
    for (std::optional<ProbeEvent> ev = probes_[probe].NextEvent(wait); ev; ev = probes_[probe].NextEvent(wait)) {
      if (ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") return ev;
    }
    return std::nullopt;
  }

  // What the windows below got, for a click the pick missed.
  std::string BelowGot() {
    std::string got;
    for (std::size_t probe = 0; probe < probes_.size(); ++probe) {
      const std::optional<ProbeEvent> ev = AnyInput(probe, 300ms);
      got += "monitor " + std::to_string(probe) + "'s window got " +
             (ev ? ev->kind + " " + std::to_string(ev->x) + "," + std::to_string(ev->y) : std::string("nothing")) + "; ";
    }
    return got;
  }

  bool shell_ = false;
  int width_ = 0;
  int height_ = 0;
  std::vector<Release> releases_;
  PumpSink sink_;
};

// Every button over either monitor goes to the pick, gnome-shell's top bar rows included, at the
// exact point; the windows below get none.
TEST_F(GnomePick, ReportsExactPointsOnBothMonitorsAndTheTopBarRowsAndTheWindowsBelowGetNothing) {
  ASSERT_TRUE(Capture());
  ASSERT_TRUE(AwaitPickAt(300, 200)) << "the pick never saw the pointer where it is";
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 2u);
  ASSERT_TRUE(sink_.PumpUntil([&] { return releases_.size() == 1; })) << "the click was not reported";
  EXPECT_EQ(releases_[0].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(releases_[0].pt, (POINT{300, 200}));

  struct Case {
    const char* what;
    int x;
    int y;
    DWORD down;
    UINT message;
  };
  const Case cases[] = {
      {"first monitor's corner", 0, 0, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
      // gnome-shell's notification banners come above the pick, at the top's middle: these rows are
      // clear of them.
      {"top bar's row, right side", 1190, 16, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
      {"top bar's last row, left side", 100, 31, MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONUP},
      {"first monitor's far corner", kWidth - 1, kHeight - 1, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
      {"second monitor's corner", kWidth, 0, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
      {"second monitor's top row", kWidth + 410, 16, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
      {"second monitor's far corner", 2 * kWidth - 1, kHeight - 1, MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONUP},
      {"second monitor's bottom-left corner", kWidth, kHeight - 1, MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONUP},
      {"first monitor's top-right corner", kWidth - 1, 0, MOUSEEVENTF_LEFTDOWN, WM_LBUTTONUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    releases_.clear();
    ASSERT_EQ(MoveTo(c.x, c.y), 1u);
    ASSERT_EQ(Send({Mouse(c.down), Mouse(c.down << 1)}), 2u);
    ASSERT_TRUE(sink_.PumpUntil([&] { return !releases_.empty(); })) << "no release reported; " << BelowGot();
    EXPECT_EQ(releases_[0].message, c.message);
    EXPECT_EQ(releases_[0].pt, (POINT{c.x, c.y}));
  }
  for (std::size_t probe = 0; probe < 2; ++probe) {
    const std::optional<ProbeEvent> leaked = AnyInput(probe, 300ms);
    EXPECT_FALSE(leaked) << "monitor " << probe << "'s window got " << leaked->kind << " " << leaked->detail;
  }
}

// The pick shows each monitor as it was when it began, not black: the second monitor's window goes
// away during the pick and the screen still shows it, until the pick ends.
TEST_F(GnomePick, ShowsTheScreenAsItWasUntilItEnds) {
  // Clear of gnome-shell's notification banners, which are drawn above the pick at the top's middle.
  const std::vector<std::pair<int, int>> points = {{640, 400}, {100, 10}, {kWidth + 640, 400}, {2 * kWidth - 1, kHeight - 1}};
  ASSERT_TRUE(Capture());
  ASSERT_TRUE(AwaitPickAt(kWidth / 2, kHeight - 1));
  probes_[1].Stop();
  // mutter draws what is left once the window has gone.
  std::this_thread::sleep_for(300ms);
  std::map<std::pair<int, int>, std::uint32_t> seen = ScreenAt(points);
  for (const auto& point : points) {
    const std::uint32_t expected = shell_ ? kColors[point.first < kWidth ? 0 : 1] : kNoPicture;
    ASSERT_TRUE(seen.count(point)) << "no frame of the screen";
    EXPECT_TRUE(Near(seen[point], expected))
        << point.first << "," << point.second << " shows " << Hex(seen[point]) << ", not " << Hex(expected);
  }
  backend().ReleasePointer();
  std::this_thread::sleep_for(300ms);
  seen = ScreenAt({{kWidth + 640, 400}, {640, 400}});
  EXPECT_FALSE(Near(seen[{kWidth + 640, 400}], kColors[1])) << "the window that went is still drawn after the pick";
  EXPECT_TRUE(Near(seen[{640, 400}], kColors[0])) << "the first monitor shows " << Hex(seen[{640, 400}]);
}

// Escape takes the pick's windows away: the next click reaches the window below, and is not reported.
TEST_F(GnomePick, EscapeTakesThePickAway) {
  ASSERT_TRUE(Capture());
  ASSERT_TRUE(AwaitPickAt(200, 300));
  std::string why;
  ASSERT_TRUE(seatUser_->Type(kEscapeKeysym, &why)) << why;
  // The keyboard goes back to the window that had it once the pick's windows are gone.
  ASSERT_TRUE(sink_.PumpUntil([&] { return StartsWith(probes_[1].NextLine(10ms), "enter keyboard"); }))
      << "the pick's windows are still up";
  SetLastError(0);
  POINT during{-1, -1};
  EXPECT_FALSE(backend().GetCursorPos(&during)) << "the pick still says where the pointer is";
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)}), 2u);
  const std::optional<ProbeEvent> press = AnyInput(0, 3s);
  ASSERT_TRUE(press) << "the click did not reach the window below";
  EXPECT_EQ(press->kind + " " + std::to_string(press->x) + "," + std::to_string(press->y), "bpress 200,300");
  EXPECT_TRUE(releases_.empty()) << "a click after Escape was reported";
}

}  // namespace
