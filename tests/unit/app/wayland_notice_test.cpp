// The Wayland notice: shown once per user, remembered in the XDG state folder, never elsewhere.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/tapora_app.h"
#include "app/wayland_notice.h"
#include "support/sim_test.h"

namespace {

namespace fs = std::filesystem;

class WaylandNoticeTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    home_ = fs::temp_directory_path() / ("tapora-notice-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    SaveEnv("HOME");
    SaveEnv("XDG_STATE_HOME");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override {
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
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  CTaporaApp app_;  // the notice is captioned with its title
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WaylandNoticeTest, IsShownOnceInAWaylandSessionAndRemembered) {
  desktop().SetDesktopKind(platform::DesktopKind::kXWayland);
  const fs::path marker = home_ / ".local/state/tapora/wayland-notice-shown";
  EXPECT_EQ(WaylandNoticeMarkerPath(), marker.string());

  Answer(IDOK);
  NoticeWaylandSession();
  ASSERT_EQ(BoxCount(), 1u);
  EXPECT_EQ(LastBox().caption, "Tapora");
  EXPECT_NE(LastBox().text.find("Wayland"), std::string::npos);
  EXPECT_NE(LastBox().text.find("X11 프로그램의 창에만"), std::string::npos);
  EXPECT_TRUE(fs::exists(marker));

  NoticeWaylandSession();
  EXPECT_EQ(BoxCount(), 1u) << "shown a second time";
  // The marker is the one file the program keeps: nothing else appears in the home folder.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(home_)) files += e.is_regular_file() ? 1u : 0u;
  EXPECT_EQ(files, 1u);
}

TEST_F(WaylandNoticeTest, OutsideWaylandNothingIsShownOrWritten) {
  NoticeWaylandSession();
  EXPECT_EQ(BoxCount(), 0u);
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(WaylandNoticeTest, TheStateFolderComesFromXdgStateHomeWhenItIsAbsolute) {
  setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
  EXPECT_EQ(WaylandNoticeMarkerPath(), (home_ / "state/tapora/wayland-notice-shown").string());
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(WaylandNoticeMarkerPath(), (home_ / ".local/state/tapora/wayland-notice-shown").string());
  unsetenv("HOME");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(WaylandNoticeMarkerPath(), "");
}

TEST_F(WaylandNoticeTest, AnUnwritableStateFolderShowsTheNoticeAgainAndNothingBreaks) {
  desktop().SetDesktopKind(platform::DesktopKind::kXWayland);
  // A file where the folder should be: the marker cannot be written.
  setenv("XDG_STATE_HOME", (home_ / "blocked").c_str(), 1);
  { std::ofstream(home_ / "blocked") << "x"; }
  Answer(IDOK);
  NoticeWaylandSession();
  Answer(IDOK);
  NoticeWaylandSession();
  EXPECT_EQ(BoxCount(), 2u);
}

}  // namespace
