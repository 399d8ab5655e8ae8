// GNOME's key-repeat switch without a desktop: the user's value read through GIO's memory backend,
// and every write through a stand-in gsettings on PATH that keeps the value in a file and logs its
// arguments.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/portal/gnome_key_repeat.h"

namespace {

namespace fs = std::filesystem;
using platform::portal::GnomeRepeatSetting;
using platform::portal::kEndlessRepeatDelay;
using platform::portal::MarkedRepeatSwitch;
using platform::portal::GsettingsUint32;

constexpr const char* kSchema = "org.gnome.desktop.peripherals.keyboard";

TEST(GsettingsOutput, OnlyAUint32IsTakenForTheDelay) {
  const struct {
    const char* output;
    std::optional<std::string> delay;
  } cases[] = {
      {"uint32 500\n", "500"},
      {"uint32 0", "0"},
      {"uint32 4294967295\n", "4294967295"},
      {"uint32 4294967296\n", std::nullopt},
      {"uint32 -1\n", std::nullopt},
      {"500\n", std::nullopt},  // another type's
      {"uint32 \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(GsettingsUint32(c.output), c.delay);
  }
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GnomeKeyRepeatTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GIO reads the schema of a fixture of its own, from the memory backend (both are taken at the
    // first use, for the whole process).
    schemas_ = fs::temp_directory_path() / ("tapora-gnome-schemas-" + std::to_string(getpid()));
    fs::create_directories(schemas_);
    std::ofstream(schemas_ / "org.gnome.desktop.peripherals.gschema.xml")
        << "<schemalist><schema id='org.gnome.desktop.peripherals.keyboard' "
           "path='/org/gnome/desktop/peripherals/keyboard/'><key name='delay' type='u'><default>500</default>"
           "</key></schema></schemalist>\n";
    ASSERT_EQ(std::system(("glib-compile-schemas " + schemas_.string()).c_str()), 0);
    setenv("GSETTINGS_SCHEMA_DIR", schemas_.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
  }
  static void TearDownTestSuite() { fs::remove_all(schemas_); }

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tapora-gnome-repeat-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "empty");
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string fake = root_.string();
    std::ofstream(root_ / "bin/gsettings")
        << "#!/bin/sh\n"
           "echo \"$*\" >> '" << fake << "/log'\n"
           "[ -e '" << fake << "/refuse' ] && exit 1\n"
           "case \"$1\" in\n"
           "  get) if [ -e '" << fake << "/value' ]; then echo \"uint32 $(cat '" << fake << "/value')\"; "
           "else echo 'uint32 500'; fi ;;\n"
           "  set) [ -e '" << fake << "/forgets' ] || echo \"$4\" > '" << fake << "/value' ;;\n"
           "  reset) rm -f '" << fake << "/value' ;;\n"
           "esac\n";
    fs::permissions(root_ / "bin/gsettings", fs::perms::owner_all);
    setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    settings_ = g_settings_new(kSchema);
    g_settings_reset(settings_, "delay");
  }
  void TearDown() override {
    g_object_unref(settings_);
    setenv("PATH", path_.c_str(), 1);
    fs::remove_all(root_);
  }

  std::optional<std::string> Value() const {
    if (!fs::exists(root_ / "value")) return std::nullopt;
    std::string v = Read(root_ / "value");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  // The commands the stand-in ran, one a line.
  std::string Log() const { return Read(root_ / "log"); }
  fs::path Marker(int pid) const { return root_ / "state/tapora" / ("gnome-repeat-" + std::to_string(pid)); }
  bool NoMarker() const { return !fs::exists(root_ / "state/tapora") || fs::is_empty(root_ / "state/tapora"); }

  static fs::path schemas_;
  fs::path root_;
  std::string path_;
  GSettings* settings_ = nullptr;
};

fs::path GnomeKeyRepeatTest::schemas_;

// Set and unset are told apart: a set value goes back as it was, an unset key is reset.
TEST_F(GnomeKeyRepeatTest, TheUsersValueOrItsAbsenceComesBack) {
  const struct {
    const char* name;
    std::optional<unsigned> users;
    const char* marker;
    const char* restore;
  } cases[] = {
      {"set", 321, "old 321\n", "set org.gnome.desktop.peripherals.keyboard delay 321"},
      {"set to the default", 500, "old 500\n", "set org.gnome.desktop.peripherals.keyboard delay 500"},
      {"unset", std::nullopt, "old absent\n", "reset org.gnome.desktop.peripherals.keyboard delay"},
      // Ours, from a run nothing remembers: the default is the nearest to the user's.
      {"endless", 2147483647, "old absent\n", "reset org.gnome.desktop.peripherals.keyboard delay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.users) {
      g_settings_set_uint(settings_, "delay", *c.users);
    } else {
      g_settings_reset(settings_, "delay");
    }
    MarkedRepeatSwitch repeat(GnomeRepeatSetting());
    ASSERT_TRUE(repeat.Suppress());
    EXPECT_EQ(Value(), kEndlessRepeatDelay);
    EXPECT_NE(Read(Marker(getpid())).find(c.marker), std::string::npos) << Read(Marker(getpid()));
    const std::size_t before = Log().size();
    repeat.Restore();
    EXPECT_TRUE(Log().substr(before).starts_with(std::string(c.restore) + "\n")) << Log().substr(before);
    EXPECT_TRUE(NoMarker());
  }
}

TEST_F(GnomeKeyRepeatTest, ASwitchThatCannotBeMadeChangesNothing) {
  for (const char* why : {"no gsettings", "refuse", "forgets"}) {
    SCOPED_TRACE(why);
    fs::remove(root_ / "value");
    if (std::string(why) == "no gsettings") {
      setenv("PATH", (root_ / "empty").c_str(), 1);
    } else {
      std::ofstream(root_ / why) << "";
    }
    MarkedRepeatSwitch repeat(GnomeRepeatSetting());
    EXPECT_FALSE(repeat.Suppress());
    EXPECT_FALSE(repeat.Suppressed());
    EXPECT_EQ(Value(), std::nullopt);
    EXPECT_TRUE(NoMarker());
    setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    fs::remove(root_ / why);
  }
}

TEST_F(GnomeKeyRepeatTest, AStaleMarkerIsPutBackOnlyWhenItCan) {
  const struct {
    const char* name;
    const char* marker;
    bool refuse;
    std::optional<std::string> value;
    bool markerStays;
  } cases[] = {
      {"a value", "old 321\n", false, "321", false},
      {"an absent one", "old absent\n", false, std::nullopt, false},
      {"not a uint32", "old 4294967296\n", false, kEndlessRepeatDelay, false},
      {"not this switch's", "tapora kde key repeat 1\nold 321\n", false, kEndlessRepeatDelay, false},
      {"gsettings refuses: later", "old 321\n", true, kEndlessRepeatDelay, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root_ / "value") << kEndlessRepeatDelay << "\n";
    if (c.refuse) std::ofstream(root_ / "refuse") << "";
    fs::create_directories(root_ / "state/tapora");
    const std::string text =
        std::string(c.marker).starts_with("tapora") ? c.marker : std::string("tapora gnome key repeat 1\n") + c.marker;
    // A pid that is gone: no process has that many.
    std::ofstream(Marker(999999999)) << text << "boot x\n";
    MarkedRepeatSwitch::RestoreStale(GnomeRepeatSetting());
    EXPECT_EQ(Value(), c.value);
    EXPECT_EQ(fs::exists(Marker(999999999)), c.markerStays);
    fs::remove(root_ / "refuse");
    fs::remove(Marker(999999999));
  }
}

}  // namespace
