// Plasma's key-repeat switch: the settings file edited in place, and the markers that put the
// user's value back, with several instances and after a kill.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/portal/kde_key_repeat.h"

namespace {

namespace fs = std::filesystem;
using platform::portal::KConfigValue;
using platform::portal::kEndlessRepeatDelay;
using platform::portal::MarkedRepeatSwitch;
using platform::portal::PlasmaRepeatSetting;
using platform::portal::WithKConfigValue;

TEST(KConfigEdit, OnlyTheKeyOfTheGroupChangesAndEveryOtherByteStays) {
  struct Case {
    const char* name;
    std::string before;
    std::optional<std::string> value;
    bool dropEmpty;
    std::string after;
  };
  const Case cases[] = {
      {"replaced", "[Mouse]\nX=1\n\n[Keyboard]\nNumLock=2\nRepeatDelay=400\nRepeatRate=25\n", "9",
       false, "[Mouse]\nX=1\n\n[Keyboard]\nNumLock=2\nRepeatDelay=9\nRepeatRate=25\n"},
      {"added to its group", "[Keyboard]\nRepeatRate=25\n[Mouse]\nX=1\n", "9", false,
       "[Keyboard]\nRepeatDelay=9\nRepeatRate=25\n[Mouse]\nX=1\n"},
      {"a group of its own", "[Mouse]\nX=1", "9", false, "[Mouse]\nX=1\n\n[Keyboard]\nRepeatDelay=9\n"},
      {"an empty file", "", "9", false, "[Keyboard]\nRepeatDelay=9\n"},
      {"its group last, with no newline", "[Mouse]\nX=1\n[Keyboard]", "9", false, "[Mouse]\nX=1\n[Keyboard]\nRepeatDelay=9\n"},
      {"removed", "[Keyboard]\nRepeatDelay=9\nRepeatRate=25\n", std::nullopt, false, "[Keyboard]\nRepeatRate=25\n"},
      {"the same key of another group", "[Other]\nRepeatDelay=1\n[Keyboard]\n", "9", false,
       "[Other]\nRepeatDelay=1\n[Keyboard]\nRepeatDelay=9\n"},
      {"a group it added goes", "[Mouse]\nX=1\n\n[Keyboard]\nRepeatDelay=9\n", std::nullopt, true, "[Mouse]\nX=1\n"},
      {"a group with more stays", "[Keyboard]\nRepeatDelay=9\nRepeatRate=25\n", std::nullopt, true,
       "[Keyboard]\nRepeatRate=25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithKConfigValue(c.before, "Keyboard", "RepeatDelay", c.value, c.dropEmpty), c.after);
  }
  EXPECT_EQ(KConfigValue("[Other]\nRepeatDelay=1\n[Keyboard]\nRepeatDelay = 400\n", "Keyboard", "RepeatDelay"), "400");
  EXPECT_EQ(KConfigValue("[Keyboard]\nRepeatRate=25\n", "Keyboard", "RepeatDelay"), std::nullopt);
}

class KdeKeyRepeatTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tapora-kde-repeat-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // No session bus: the notice to KWin goes nowhere.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Config() const { return root_ / "config/kcminputrc"; }
  std::string Read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& text) const { std::ofstream(Config(), std::ios::binary) << text; }
  fs::path root_;
};

TEST_F(KdeKeyRepeatTest, TheUsersValueOrItsAbsenceComesBackExactly) {
  const std::optional<std::string> fixtures[] = {"[Keyboard]\nRepeatDelay=400\nRepeatRate=25\n# kept\n",
                                                 "[Mouse]\nX=1\n", std::nullopt};
  for (const std::optional<std::string>& before : fixtures) {
    SCOPED_TRACE(before.value_or("no file"));
    fs::remove(Config());
    if (before) Write(*before);
    MarkedRepeatSwitch repeat(PlasmaRepeatSetting());
    ASSERT_TRUE(repeat.Suppress());
    EXPECT_EQ(KConfigValue(Read(Config()), "Keyboard", "RepeatDelay"), kEndlessRepeatDelay);
    repeat.Restore();
    if (before) {
      EXPECT_EQ(Read(Config()), *before);
    } else {
      EXPECT_FALSE(fs::exists(Config()));
    }
    EXPECT_TRUE(fs::is_empty(root_ / "state/tapora")) << "a marker was left";
  }
}

// A settings folder kept elsewhere (a dotfiles checkout) links the file: the link stays a link.
TEST_F(KdeKeyRepeatTest, ALinkedSettingsFileIsWrittenThroughItsLink) {
  fs::create_directories(root_ / "dotfiles");
  const fs::path target = root_ / "dotfiles/kcminputrc";
  // The link's file there, or still to be made; a relative link.
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "the file exists" : "the link leads nowhere yet");
    fs::remove(target);
    fs::remove(Config());
    const std::string before = "[Keyboard]\nRepeatDelay=400\n";
    if (targetExists) std::ofstream(target, std::ios::binary) << before;
    fs::create_symlink("../dotfiles/kcminputrc", Config());
    MarkedRepeatSwitch repeat(PlasmaRepeatSetting());
    ASSERT_TRUE(repeat.Suppress());
    EXPECT_TRUE(fs::is_symlink(Config()));
    EXPECT_EQ(KConfigValue(Read(target), "Keyboard", "RepeatDelay"), kEndlessRepeatDelay);
    repeat.Restore();
    EXPECT_TRUE(fs::is_symlink(Config()));
    if (targetExists) {
      EXPECT_EQ(Read(target), before);
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

// The second instance must not take the first one's endless delay for the user's; the last one
// to finish puts the user's value back.
TEST_F(KdeKeyRepeatTest, TwoInstancesPutBackTheUsersValueOnce) {
  Write("[Keyboard]\nRepeatDelay=400\n");
  int go[2];
  int done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    MarkedRepeatSwitch first(PlasmaRepeatSetting());
    char byte = first.Suppress() ? 1 : 0;
    if (write(done[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
    first.Restore();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(done[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  MarkedRepeatSwitch second(PlasmaRepeatSetting());
  ASSERT_TRUE(second.Suppress());
  // The first ends while the second still replays: the repeat stays held back.
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_EQ(KConfigValue(Read(Config()), "Keyboard", "RepeatDelay"), kEndlessRepeatDelay);
  second.Restore();
  EXPECT_EQ(Read(Config()), "[Keyboard]\nRepeatDelay=400\n");
}

TEST_F(KdeKeyRepeatTest, WhatAKilledInstanceHeldBackComesBackAtTheNextStart) {
  Write("[Keyboard]\nRepeatDelay=400\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    MarkedRepeatSwitch repeat(PlasmaRepeatSetting());
    const char byte = repeat.Suppress() ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  EXPECT_EQ(KConfigValue(Read(Config()), "Keyboard", "RepeatDelay"), kEndlessRepeatDelay);
  MarkedRepeatSwitch::RestoreStale(PlasmaRepeatSetting());
  EXPECT_EQ(Read(Config()), "[Keyboard]\nRepeatDelay=400\n");
  // A marker whose value is not a number puts nothing into the file.
  std::ofstream(root_ / "state/tapora/kde-repeat-999999") << "tapora kde key repeat 1\nold 1\n[X]\ngroup present\n";
  MarkedRepeatSwitch::RestoreStale(PlasmaRepeatSetting());
  EXPECT_EQ(Read(Config()), "[Keyboard]\nRepeatDelay=400\n");
  // A marker of this very process from another boot (a reused pid) is not a live one.
  std::ofstream(root_ / ("state/tapora/kde-repeat-" + std::to_string(getpid())))
      << "tapora kde key repeat 1\nold 300\ngroup present\nfile present\nboot another-boot\n";
  MarkedRepeatSwitch::RestoreStale(PlasmaRepeatSetting());
  EXPECT_EQ(Read(Config()), "[Keyboard]\nRepeatDelay=300\n");
}

}  // namespace
