// Following sway's includes, blocks and variables over a seam for the files.
#include "platform/wlroots/sway_config.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/wlroots/sway_ipc.h"

namespace platform::wlroots {
namespace {

// Words joined by single spaces.
void AppendWord(std::string& text, const std::string& word) {
  if (!text.empty()) text += ' ';
  text += word;
}

// Include depth beyond which a chain of distinct files counts as runaway.
constexpr int kMaxIncludeDepth = 32;

std::string Trim(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file's lines with backslash continuations joined.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  std::string pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      pending += line;
      continue;
    }
    lines.push_back(pending + line);
    pending.clear();
  }
  if (!pending.empty()) lines.push_back(pending);
  return lines;
}

class Expander {
 public:
  Expander(ConfigFiles& files, const GetEnv& env) : files_(files), env_(env) {}

  void File(const std::string& text, const std::string& path, int depth) {
    const std::string dir = path.empty() ? std::string() : DirName(path);
    std::vector<std::string> blocks;
    const std::vector<std::string> lines = LogicalLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = Trim(lines[i]);
      if (line.empty() || line[0] == '#') continue;
      if (line == "}") {
        if (!blocks.empty()) blocks.pop_back();
        continue;
      }
      // "name {" opens a block; so does a "{" alone on the next line.
      bool opens = false;
      if (line.back() == '{') {
        line = Trim(line.substr(0, line.size() - 1));
        opens = true;
      } else if (i + 1 < lines.size() && Trim(lines[i + 1]) == "{") {
        opens = true;
        ++i;
      }
      std::string full;
      for (const std::string& b : blocks) full += b + ' ';
      full += line;
      if (opens) {
        blocks.push_back(line);
        continue;
      }
      Command(full, dir, depth);
    }
  }

  ExpandedConfig result;

 private:
  // Variables go into every argument but the command's name (and set's own name), longest first.
  std::string Substitute(const std::string& word) const {
    if (word.find('$') == std::string::npos) return word;
    std::string out;
    for (std::size_t i = 0; i < word.size();) {
      const std::string* match = nullptr;
      if (word[i] == '$') {
        for (const auto& [name, value] : vars_) {
          if (word.compare(i, name.size(), name) == 0 && (match == nullptr || name.size() > match->size())) match = &name;
        }
      }
      if (match == nullptr) {
        out += word[i++];
        continue;
      }
      out += vars_.at(*match);
      i += match->size();
    }
    return out;
  }

  void Command(const std::string& line, const std::string& dir, int depth) {
    std::vector<std::string> words = SplitCommandWords(line);
    if (words.empty()) return;
    const bool isSet = words[0] == "set";
    for (std::size_t w = isSet ? 2 : 1; w < words.size(); ++w) words[w] = Substitute(words[w]);
    if (isSet) {
      if (words.size() >= 2 && words[1].size() > 1 && words[1][0] == '$') {
        std::string value;
        for (std::size_t w = 2; w < words.size(); ++w) AppendWord(value, words[w]);
        vars_[words[1]] = value;
      }
      return;
    }
    if (words[0] == "include") {
      std::string pattern;
      for (std::size_t w = 1; w < words.size(); ++w) AppendWord(pattern, words[w]);
      Include(pattern, dir, depth);
      return;
    }
    std::string joined;
    for (const std::string& w : words) AppendWord(joined, QuoteCommandWord(w));
    result.commands.push_back(joined);
  }

  void Include(const std::string& pattern, const std::string& dir, int depth) {
    std::string expanded = ExpandPathWords(pattern, env_);
    if (expanded.empty()) return;
    if (expanded[0] != '/') {
      if (dir.empty()) {
        result.warnings.push_back("include " + pattern + ": relative to a configuration file whose place is unknown");
        return;
      }
      expanded = dir + "/" + expanded;
    }
    for (const std::string& path : files_.Glob(expanded)) {
      const std::string id = files_.Identity(path);
      if (!seen_.insert(id).second) continue;  // sway reads each file once, so a cycle ends here
      if (depth >= kMaxIncludeDepth) {
        result.warnings.push_back("include " + path + ": too deeply nested");
        continue;
      }
      const std::optional<std::string> text = files_.Read(path);
      if (!text) {
        result.warnings.push_back("include " + path + ": cannot be read");
        continue;
      }
      File(*text, id, depth + 1);
    }
  }

  ConfigFiles& files_;
  const GetEnv& env_;
  std::map<std::string, std::string> vars_;
  std::set<std::string> seen_;

 public:
  void Seen(const std::string& id) { seen_.insert(id); }
};

bool IsBindingCommand(const std::string& word) { return word == "bindsym" || word == "bindcode"; }

}  // namespace

std::optional<std::string> DiskConfigFiles::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::vector<std::string> DiskConfigFiles::Glob(const std::string& pattern) {
  glob_t g{};
  std::vector<std::string> paths;
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) paths.emplace_back(g.gl_pathv[i]);
  }
  globfree(&g);
  return paths;
}

std::string DiskConfigFiles::Identity(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> SplitCommandWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == quote || line[i + 1] == '\\')) {
        word += line[++i];
      } else if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string ExpandPathWords(const std::string& path, const GetEnv& env) {
  std::string out;
  std::size_t i = 0;
  if (path == "~" || path.starts_with("~/")) {
    out = env("HOME").value_or("");
    i = 1;
  }
  while (i < path.size()) {
    if (path[i] != '$') {
      out += path[i++];
      continue;
    }
    std::size_t begin = i + 1;
    std::size_t end = begin;
    bool braced = begin < path.size() && path[begin] == '{';
    if (braced) {
      end = path.find('}', begin);
      if (end == std::string::npos) {
        out += path.substr(i);
        break;
      }
      out += env(path.substr(begin + 1, end - begin - 1)).value_or("");
      i = end + 1;
      continue;
    }
    while (end < path.size() && (std::isalnum(static_cast<unsigned char>(path[end])) || path[end] == '_')) ++end;
    if (end == begin) {
      out += path[i++];
      continue;
    }
    out += env(path.substr(begin, end - begin)).value_or("");
    i = end;
  }
  return out;
}

ExpandedConfig ExpandConfig(const std::string& mainText, const std::string& mainPath, ConfigFiles& files,
                            const GetEnv& env) {
  Expander expander(files, env);
  const std::string id = mainPath.empty() ? std::string() : files.Identity(mainPath);
  if (!id.empty()) expander.Seen(id);
  expander.File(mainText, id, 0);
  return std::move(expander.result);
}

ConfigBindings DefaultModeBindings(const std::vector<std::string>& commands) {
  ConfigBindings out;
  for (const std::string& line : commands) {
    std::vector<std::string> words = SplitCommandWords(line);
    std::size_t at = 0;
    if (!words.empty() && words[0] == "mode") {
      at = 1;
      while (at < words.size() && words[at].starts_with("--")) ++at;
      if (at >= words.size() || words[at] != "default") continue;
      ++at;
    }
    if (at >= words.size() || !IsBindingCommand(words[at])) continue;
    if (words[at] == "bindcode") {
      ++out.skippedBindcodes;
      continue;
    }
    const std::optional<BindsymArgs> args =
        ParseBindsymArgs(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end()));
    if (!args) continue;
    const std::optional<KeyCombo> combo = ParseCombo(args->combo);
    if (!combo) continue;
    out.keys.push_back({*combo, args->release, line});
  }
  return out;
}

std::optional<int> VirtualKeyboardRepeatRate(const std::vector<std::string>& commands, const std::string& identifier) {
  std::optional<int> rate;
  for (const std::string& line : commands) {
    const std::vector<std::string> words = SplitCommandWords(line);
    if (words.size() != 4 || words[0] != "input" || words[2] != "repeat_rate") continue;
    const std::string& id = words[1];
    if (id != identifier && id != "type:keyboard" && id != "*") continue;
    char* end = nullptr;
    const long n = std::strtol(words[3].c_str(), &end, 10);
    if (end == words[3].c_str() || *end != '\0' || n < 0 || n > INT_MAX) continue;
    rate = static_cast<int>(n);
  }
  return rate;
}

std::string MainConfigPath(pid_t pid, const GetEnv& env) {
  DiskConfigFiles disk;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (pid > 0) {
    if (const std::optional<std::string> cmdline = disk.Read(proc + "/cmdline")) {
      std::vector<std::string> args;
      std::string arg;
      for (const char c : *cmdline) {
        if (c == '\0') {
          args.push_back(arg);
          arg.clear();
        } else {
          arg += c;
        }
      }
      std::string given;
      for (std::size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "-c" || args[i] == "--config") && i + 1 < args.size()) given = args[i + 1];
        if (args[i].starts_with("--config=")) given = args[i].substr(9);
      }
      if (!given.empty()) {
        if (given[0] == '/') return given;
        char cwd[PATH_MAX];
        const ssize_t n = readlink((proc + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0) return {};
        return std::string(cwd, static_cast<std::size_t>(n)) + "/" + given;
      }
    }
  }
  const std::string home = env("HOME").value_or("");
  std::string configHome = env("XDG_CONFIG_HOME").value_or("");
  if (configHome.empty()) configHome = home + "/.config";
  for (const std::string& candidate : {home + "/.sway/config", configHome + "/sway/config", home + "/.i3/config",
                                       configHome + "/i3/config", std::string("/etc/sway/config"),
                                       std::string("/etc/i3/config")}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace platform::wlroots
