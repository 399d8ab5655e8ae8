// sway's configuration as far as hotkeys and key repeat need it: get_config gives only the main
// file's text, so includes are followed here the way sway follows them (relative to the including
// file's folder, ~ and $VAR expanded, globs, each file once). The result is the flat list of
// commands with blocks opened out ("input * { repeat_rate 30 }" -> "input * repeat_rate 30") and
// $variables put in.
// Pure but for DiskConfigFiles; any thread.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wlroots/sway_keys.h"

namespace platform::wlroots {

// Where included files come from.
class ConfigFiles {
 public:
  virtual ~ConfigFiles() = default;
  // The file's text; nothing when it cannot be read.
  virtual std::optional<std::string> Read(const std::string& path) = 0;
  // The paths an include's (already ~- and $VAR-expanded) pattern names, sorted; a path without
  // wildcards comes back as it is.
  virtual std::vector<std::string> Glob(const std::string& pattern) = 0;
  // A name that is the same for every path to one file, to include each file once.
  virtual std::string Identity(const std::string& path) = 0;
};

class DiskConfigFiles : public ConfigFiles {
 public:
  std::optional<std::string> Read(const std::string& path) override;
  std::vector<std::string> Glob(const std::string& pattern) override;
  std::string Identity(const std::string& path) override;
};

using GetEnv = std::function<std::optional<std::string>(const std::string&)>;
// The process's own environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// Splits a command line into words as sway does: blanks separate, quotes group and are removed.
std::vector<std::string> SplitCommandWords(const std::string& line);

// "~" and "$VAR"/"${VAR}" in an include's path; unset variables expand to nothing.
std::string ExpandPathWords(const std::string& path, const GetEnv& env);

struct ExpandedConfig {
  std::vector<std::string> commands;
  std::vector<std::string> warnings;  // includes that were skipped, and why
};

// mainText is the main file as get_config gives it; mainPath its path (for relative includes;
// empty when unknown, which leaves relative includes out with a warning).
ExpandedConfig ExpandConfig(const std::string& mainText, const std::string& mainPath, ConfigFiles& files,
                            const GetEnv& env);

// A keyboard binding of the default mode.
struct ConfigBinding {
  KeyCombo combo;
  bool release = false;
  std::string text;  // the line, for messages
};
struct ConfigBindings {
  std::vector<ConfigBinding> keys;
  int skippedBindcodes = 0;  // bindcode lines of the default mode, not compared
};
ConfigBindings DefaultModeBindings(const std::vector<std::string>& commands);

// The repeat rate the configuration gives sway's virtual keyboards, whose input identifier is
// identifier (VirtualKeyboardIdentifier): the last "input <identifier | type:keyboard | *>
// repeat_rate N"; nothing when no line sets one.
std::optional<int> VirtualKeyboardRepeatRate(const std::vector<std::string>& commands, const std::string& identifier);
// sway's own rate when the configuration sets none.
constexpr int kSwayDefaultRepeatRate = 25;

// The main configuration file of the sway process pid: its -c/--config argument, else the first
// file of sway's search list that exists. Empty when none is found.
std::string MainConfigPath(pid_t pid, const GetEnv& env);

}  // namespace platform::wlroots
