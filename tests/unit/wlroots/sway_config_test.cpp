// sway's configuration: words, blocks, variables, includes, the default mode's bindings and the
// repeat rate of virtual keyboards.
#include "platform/wlroots/sway_config.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::wlroots {
namespace {

using Lines = std::vector<std::string>;

// Files in memory; a path mapped to nothing exists but cannot be read.
class FakeFiles : public ConfigFiles {
 public:
  std::map<std::string, std::optional<std::string>> files;
  std::optional<std::string> Read(const std::string& path) override {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : it->second;
  }
  std::vector<std::string> Glob(const std::string& pattern) override {
    return files.contains(pattern) ? Lines{pattern} : Lines{};
  }
  std::string Identity(const std::string& path) override { return path; }
};

GetEnv Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

Lines Commands(const std::string& text) {
  FakeFiles none;
  return ExpandConfig(text, "/etc/sway/config", none, Env({})).commands;
}

TEST(SwayConfig, Words) {
  EXPECT_EQ(SplitCommandWords("  bindsym  Ctrl+F2\texec \"a b\" 'c \"d\"' e\"f g\"h "),
            (Lines{"bindsym", "Ctrl+F2", "exec", "a b", "c \"d\"", "ef gh"}));
  EXPECT_EQ(SplitCommandWords(R"(mode "a \"q\" b" x "")"), (Lines{"mode", "a \"q\" b", "x", ""}));
  EXPECT_EQ(SplitCommandWords(""), Lines{});
}

TEST(SwayConfig, BlocksVariablesCommentsAndContinuations) {
  EXPECT_EQ(Commands("# comment\n"
                     "   # indented comment\n"
                     "set $mod Mod4\n"
                     "set $modifier Ctrl\n"
                     "bindsym $mod+a exec foo\n"
                     "bindsym $modifier+b exec \\\n"
                     "    bar\n"
                     "input type:keyboard {\n"
                     "  repeat_rate 30\n"
                     "  xkb_layout us\n"
                     "}\n"
                     "mode \"resize\"\n"
                     "{\n"
                     "  bindsym $mod+Left resize shrink width 10px\n"
                     "}\n"
                     "set $mod Alt\n"
                     "bindsym $mod+c exec \"a b\"\n"),
            (Lines{"bindsym Mod4+a exec foo", "bindsym Ctrl+b exec bar", "input type:keyboard repeat_rate 30",
                   "input type:keyboard xkb_layout us", "mode resize bindsym Mod4+Left resize shrink width 10px",
                   "bindsym Alt+c exec \"a b\""}));
}

TEST(SwayConfig, IncludesFromFiles) {
  const std::string dir = std::string(TAPORA_SWAY_FIXTURES) + "/includes";
  DiskConfigFiles disk;
  const std::optional<std::string> main = disk.Read(dir + "/config");
  ASSERT_TRUE(main);
  const ExpandedConfig config =
      ExpandConfig(*main, dir + "/config", disk, Env({{"HOME", dir + "/home"}, {"TAPORA_TEST_DIR", dir + "/envdir"}}));
  EXPECT_EQ(config.commands, (Lines{"bindsym Mod4+Return exec foot", "bindsym Mod4+F1 nop first",
                                    "bindsym Ctrl+F2 nop second", "bindsym Ctrl+F3 nop cycle",
                                    "input type:keyboard repeat_rate 31", "bindsym Ctrl+F4 nop env",
                                    "bindsym Ctrl+F2 nop main-last"}));
  EXPECT_TRUE(config.warnings.empty()) << config.warnings[0];
}

TEST(SwayConfig, IncludesThatCannotBeFollowed) {
  FakeFiles files;
  files.files["/cfg/locked.conf"] = std::nullopt;
  files.files["/cfg/ok.conf"] = "bindsym Ctrl+F5 nop ok";
  const std::string text = "include locked.conf\ninclude ok.conf\ninclude /cfg/ok.conf\ninclude\n";
  ExpandedConfig config = ExpandConfig(text, "/cfg/config", files, Env({}));
  EXPECT_EQ(config.commands, Lines{"bindsym Ctrl+F5 nop ok"});
  EXPECT_EQ(config.warnings, Lines{"include /cfg/locked.conf: cannot be read"});

  // Where the main file lives is unknown: relative includes are left out, absolute ones are not.
  config = ExpandConfig(text, "", files, Env({}));
  EXPECT_EQ(config.commands, Lines{"bindsym Ctrl+F5 nop ok"});
  EXPECT_EQ(config.warnings.size(), 2u);
}

// sway's search order when it was started without -c (pid 0: no process to ask).
TEST(SwayConfig, MainFileBySearchOrder) {
  const std::string dir = std::string(TAPORA_SWAY_FIXTURES) + "/search";
  EXPECT_EQ(MainConfigPath(0, Env({{"HOME", dir + "/plain"}})), dir + "/plain/.config/sway/config");
  EXPECT_EQ(MainConfigPath(0, Env({{"HOME", dir + "/plain"}, {"XDG_CONFIG_HOME", dir + "/xdg"}})), dir + "/xdg/sway/config");
  EXPECT_EQ(MainConfigPath(0, Env({{"HOME", dir + "/home"}, {"XDG_CONFIG_HOME", dir + "/xdg"}})), dir + "/home/.sway/config");
}

TEST(SwayConfig, PathExpansion) {
  const GetEnv env = Env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x"}});
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"~/a.conf", "/home/u/a.conf"},   {"~", "/home/u"},           {"a~/b", "a~/b"},
      {"$XDG_CONFIG_HOME/sway/*", "/x/sway/*"}, {"${XDG_CONFIG_HOME}x", "/xx"}, {"$UNSET/a", "/a"},
      {"${UNCLOSED", "${UNCLOSED"},     {"a$", "a$"},               {"$-x", "$-x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPathWords(c.in, env), c.out) << c.in;
}

TEST(SwayConfig, DefaultModeBindings) {
  const ConfigBindings b = DefaultModeBindings(Commands(
      "set $mod Ctrl\n"
      "bindsym $mod+F2 nop a\n"
      "bindsym --release --locked --to-code --input-device=1:1:kbd --no-repeat Shift+F3 nop b\n"
      "mode default bindsym Mod4+F4 nop c\n"
      "mode --pango_markup \"resize\" bindsym Mod4+F5 nop d\n"
      "mode resize {\n  bindsym Mod4+F6 nop e\n}\n"
      "bar {\n  bindsym button1 nop f\n}\n"
      "bindsym Ctrl+button3 nop g\n"
      "bindcode Ctrl+68 nop h\n"
      "bindsym Ctrl+a+b nop i\n"
      "bindsym Ctrl+F7\n"));
  std::vector<std::pair<std::string, bool>> found;
  for (const ConfigBinding& k : b.keys) found.emplace_back(ComboText(k.combo), k.release);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{{"Ctrl+F2", false}, {"Shift+F3", true}, {"Mod4+F4", false}}));
  EXPECT_EQ(b.skippedBindcodes, 1);
}

TEST(SwayConfig, VirtualKeyboardRepeatRate) {
  const std::string kOld = "0:0:virtual_keyboard";         // sway 1.7
  const std::string kNew = "0:0:wlr_virtual_keyboard_v1";  // sway 1.8 on
  struct Case {
    const char* config;
    const std::string& identifier;
    std::optional<int> rate;
  } const cases[] = {
      {"", kNew, std::nullopt},
      {"input * repeat_rate 40", kNew, 40},
      {"input type:keyboard repeat_rate 30\ninput 0:0:virtual_keyboard repeat_rate 10", kOld, 10},
      // The other sway's name sets no virtual keyboard here.
      {"input type:keyboard repeat_rate 30\ninput 0:0:virtual_keyboard repeat_rate 10", kNew, 30},
      {"input 0:0:wlr_virtual_keyboard_v1 repeat_rate 10", kOld, std::nullopt},
      {"input 0:0:wlr_virtual_keyboard_v1 repeat_rate 10\ninput type:keyboard repeat_rate 33", kNew, 33},
      {"input \"0:0:wlr_virtual_keyboard_v1\" {\n  repeat_delay 200\n  repeat_rate 0\n}", kNew, 0},
      {"input 1:1:AT_Translated_Set_2_keyboard repeat_rate 5", kNew, std::nullopt},
      {"input type:pointer repeat_rate 5", kNew, std::nullopt},
      {"input * repeat_rate fast\ninput * repeat_rate -3\ninput * repeat_rate 9x", kNew, std::nullopt},
      {"set $r 44\ninput * repeat_rate $r", kNew, 44},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyboardRepeatRate(Commands(c.config), c.identifier), c.rate)
        << c.config << " for " << c.identifier;
  }
}

}  // namespace
}  // namespace platform::wlroots
