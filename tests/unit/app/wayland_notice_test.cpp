// The Wayland notices: shown once per user, remembered in the XDG state folder, never elsewhere.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/tapora_app.h"
#include "app/wayland_notice.h"
#include "support/sim_test.h"

namespace {

namespace fs = std::filesystem;

using Session = platform::sim::Desktop::Session;
const Session kX11{};
const Session kSway{true, true, "sway"};
const Session kUnnamedNative{true, true, ""};
const Session kXWayland{true, false, ""};

// Runs NoticeWaylandSession on simulated desktops and checks its stderr line, its message box and
// the marker file that keeps the box from coming back. The fixture points HOME at an empty
// temporary folder and unsets XDG_STATE_HOME, so markers land where the tests can list them. Both
// variables belong to the whole process, so SetUp saves them before changing them and TearDown
// puts them back. A test chooses the desktop kind and hotkey support, queues an answer for each
// box it expects, and then calls the notice.
class WaylandNoticeTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The process id keeps test processes running side by side out of each other's folder.
    home_ = fs::temp_directory_path() / ("tapora-notice-" + std::to_string(::getpid()));
    // A folder left by an ended process with the same id could hold markers that suppress a box.
    fs::remove_all(home_);
    fs::create_directories(home_);
    SaveEnv("HOME");
    SaveEnv("XDG_STATE_HOME");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
    // nullopt means the variable was not set, which differs from set but empty; only unsetenv
    // restores that.
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(home_);
    SimTest::TearDown();
  }
  void SaveEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // The value is copied, since a later setenv may invalidate the pointer from getenv.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  CTaporaApp app_;  // the notice is captioned with its title
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr const char* kNoHotKeysBox =
    "이 데스크톱에서는 Tapora가 전역 단축키를 등록할 수 없습니다.\n\n데스크톱의 키보드 설정에서 원하는 키에 "
    "'tapora --toggle' 명령을 연결하세요. 'tapora --start' 와 'tapora --stop' 도 쓸 수 있습니다.";
// Only the end of the XWayland box's text, which is why the table test compares with ends_with.
constexpr const char* kXWaylandHotKeysParagraph =
    "Wayland 프로그램의 창에 포커스가 있을 때 누른 단축키도 Tapora에 닿지 않습니다. 데스크톱의 키보드 설정에서 "
    "원하는 키에 'tapora --toggle' 명령을 연결하세요. 'tapora --start' 와 'tapora --stop' 도 쓸 수 있습니다."
    "\n\n이 안내는 처음 한 번만 표시됩니다.";

// Each desktop's line at every start, and its box once per user with its own marker.
TEST_F(WaylandNoticeTest, EachDesktopGivesItsLineEveryTimeAndItsBoxOnce) {
  struct Case {
    const char* name;
    Session session;
    bool hotKeys;
    std::string line;           // stderr, whole
    std::string boxHas;         // "" when no box is due
    std::string marker;         // the one file left in the home folder, "" for none
  };
  const Case cases[] = {
      {"x11", kX11, true, "", "", ""},
      {"sway", kSway, true, "Tapora: Wayland session (sway): native input; recording is not available\n", "", ""},
      {"wlroots without hotkeys", kUnnamedNative, false,
       "Tapora: Wayland session: native input; no global hotkeys here (bind a key to 'tapora --toggle'); "
       "recording is not available\n",
       kNoHotKeysBox, ".local/state/tapora/hotkeys-notice-shown"},
      {"a named desktop without hotkeys", Session{true, true, "Wayfire"}, false,
       "Tapora: Wayland session (Wayfire): native input; no global hotkeys here (bind a key to 'tapora --toggle'); "
       "recording is not available\n",
       kNoHotKeysBox, ".local/state/tapora/hotkeys-notice-shown"},
      {"xwayland", kXWayland, true,
       "Tapora: Wayland session: the window runs on X11 through XWayland; its clicks, keys, hotkeys and "
       "recording may reach only the windows of other X11 programs, and a hotkey pressed while a Wayland "
       "window has the focus never reaches Tapora (bind a key to 'tapora --toggle', or to 'tapora --start' "
       "and 'tapora --stop')\n",
       kXWaylandHotKeysParagraph, ".local/state/tapora/wayland-notice-shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    fs::create_directories(home_);
    const std::size_t boxesBefore = BoxCount();
    desktop().SetSession(c.session);
    desktop().SetGlobalHotKeysAvailable(c.hotKeys);
    for (int start = 0; start < 2; ++start) {
      if (start == 0 && !c.boxHas.empty()) Answer(IDOK);
      testing::internal::CaptureStderr();
      NoticeWaylandSession();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << "start " << start;
    }
    ASSERT_EQ(BoxCount() - boxesBefore, c.boxHas.empty() ? 0u : 1u) << "a box at the first start only";
    if (!c.boxHas.empty()) {
      EXPECT_EQ(LastBox().caption, "Tapora");
      EXPECT_EQ(LastBox().type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
      EXPECT_TRUE(LastBox().text.ends_with(c.boxHas)) << LastBox().text;
    }
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(home_)) {
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), home_).string());
    }
    EXPECT_EQ(files, c.marker.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.marker});
  }
}

// One notice seen does not stand for the other: a user who met XWayland first is still told of the
// missing hotkeys on a native session.
TEST_F(WaylandNoticeTest, TheNoticesAreRememberedApart) {
  desktop().SetSession(kXWayland);
  Answer(IDOK);
  NoticeWaylandSession();
  desktop().SetSession(kUnnamedNative);
  desktop().SetGlobalHotKeysAvailable(false);
  Answer(IDOK);
  NoticeWaylandSession();
  ASSERT_EQ(BoxCount(), 2u);
  EXPECT_EQ(LastBox().text, kNoHotKeysBox);
  EXPECT_EQ(HotKeysNoticeMarkerPath(), (home_ / ".local/state/tapora/hotkeys-notice-shown").string());
}

TEST_F(WaylandNoticeTest, TheStateFolderComesFromXdgStateHomeWhenItIsAbsolute) {
  setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
  EXPECT_EQ(WaylandNoticeMarkerPath(), (home_ / "state/tapora/wayland-notice-shown").string());
  EXPECT_EQ(HotKeysNoticeMarkerPath(), (home_ / "state/tapora/hotkeys-notice-shown").string());
  // A relative XDG_STATE_HOME is ignored, and the path falls back to .local/state under HOME.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(WaylandNoticeMarkerPath(), (home_ / ".local/state/tapora/wayland-notice-shown").string());
  // With neither variable set there is no place for a marker, and the path is empty.
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(WaylandNoticeMarkerPath(), "");
  EXPECT_EQ(HotKeysNoticeMarkerPath(), "");
}

TEST_F(WaylandNoticeTest, AnUnwritableStateFolderShowsTheNoticeAgainAndNothingBreaks) {
  // A file where the folder should be: the marker cannot be written.
  setenv("XDG_STATE_HOME", (home_ / "blocked").c_str(), 1);
  { std::ofstream(home_ / "blocked") << "x"; }
  for (const bool hotKeys : {true, false}) {
    SCOPED_TRACE(hotKeys ? "xwayland" : "wlroots without hotkeys");
    desktop().SetSession(hotKeys ? kXWayland : kUnnamedNative);
    desktop().SetGlobalHotKeysAvailable(hotKeys);
    const std::size_t before = BoxCount();
    Answer(IDOK);
    NoticeWaylandSession();
    Answer(IDOK);
    NoticeWaylandSession();
    EXPECT_EQ(BoxCount() - before, 2u);
  }
}

}  // namespace
