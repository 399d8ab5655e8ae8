#include "platform/portal/kde_key_repeat.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::portal {
namespace {

constexpr const char* kGroup = "Keyboard";
constexpr const char* kKey = "RepeatDelay";
constexpr const char* kMarkerPrefix = "kde-repeat-";
constexpr const char* kMarkerHead = "tapora kde key repeat 1";

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

bool IsGroup(const std::string& line) { return Trim(line).starts_with('['); }
bool IsGroupNamed(const std::string& line, const std::string& group) { return Trim(line) == "[" + group + "]"; }
bool IsKey(const std::string& line, const std::string& key) {
  const auto eq = line.find('=');
  return eq != std::string::npos && !IsGroup(line) && Trim(line.substr(0, eq)) == key;
}

const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::string ConfigPath() {
  if (const char* config = AbsoluteEnv("XDG_CONFIG_HOME")) return std::string(config) + "/kcminputrc";
  if (const char* home = AbsoluteEnv("HOME")) return std::string(home) + "/.config/kcminputrc";
  return {};
}

// A linked file (a settings folder kept in a dotfiles checkout) is written where the link leads,
// as KDE's own writer does, so that the link stays.
std::string BehindLinks(const std::string& path) {
  std::string at = path;
  // A link whose file is still to be made leads to where it will be.
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) break;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : at.substr(0, at.rfind('/') + 1) + target;
  }
  return at;
}

bool WriteConfig(const std::string& linkedPath, const std::string& text) {
  return WriteFileAside(BehindLinks(linkedPath), text, 0600);
}

// Besides the value, the first instance keeps whether the group and the file were there at all.
bool Present(const SavedRepeat& saved, const char* what) { return saved.More(what) != "absent"; }

// KWin rereads the group when its settings say so.
void NotifyKWin() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(bus, &m, "/kcminputrc", "org.kde.kconfig.notify", "ConfigChanged");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{saay}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'e', "saay");
  if (r >= 0) r = sd_bus_message_append(m, "s", kGroup);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "ay");
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', kKey, std::strlen(kKey));
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) sd_bus_send(bus, m, nullptr);
  sd_bus_message_unref(m);
  sd_bus_flush_close_unref(bus);
}

bool PutBack(const SavedRepeat& saved) {
  const std::string path = ConfigPath();
  if (path.empty()) return false;
  const std::string text = ReadWholeFile(path).value_or("");
  const std::string restored = WithKConfigValue(text, kGroup, kKey, saved.old, !Present(saved, "group"));
  if (!Present(saved, "file") && Trim(restored).empty()) {
    // The file it made goes, and a link that led to it stays as it was found.
    if (::unlink(BehindLinks(path).c_str()) != 0 && errno != ENOENT) return false;
  } else if (restored != text && !WriteConfig(path, restored)) {
    return false;
  }
  NotifyKWin();
  return true;
}

std::optional<SavedRepeat> Save() {
  const std::string config = ConfigPath();
  if (config.empty()) return std::nullopt;
  const std::optional<std::string> text = ReadWholeFile(config);
  SavedRepeat saved;
  saved.old = text ? KConfigValue(*text, kGroup, kKey) : std::nullopt;
  if (saved.old && !Uint32Digits(*saved.old)) return std::nullopt;  // not a value this could put back
  // Ours from a run nothing remembers: the user's is unknown, and Plasma's default is the nearest.
  if (saved.old == std::string(kEndlessRepeatDelay)) saved.old.reset();
  bool groupPresent = false;
  for (const std::string& line : Lines(text.value_or(""))) groupPresent = groupPresent || IsGroupNamed(line, kGroup);
  saved.more = {{"group", groupPresent ? "present" : "absent"}, {"file", text ? "present" : "absent"}};
  return saved;
}

bool MakeEndless(const SavedRepeat&) {
  const std::string config = ConfigPath();
  const std::string text = ReadWholeFile(config).value_or("");
  if (config.empty() || !WriteConfig(config, WithKConfigValue(text, kGroup, kKey, std::string(kEndlessRepeatDelay)))) {
    return false;
  }
  NotifyKWin();
  return true;
}

}  // namespace

std::optional<std::string> KConfigValue(const std::string& text, const std::string& group, const std::string& key) {
  bool inGroup = false;
  for (const std::string& line : Lines(text)) {
    if (IsGroup(line)) {
      inGroup = IsGroupNamed(line, group);
    } else if (inGroup && IsKey(line, key)) {
      return Trim(line.substr(line.find('=') + 1));
    }
  }
  return std::nullopt;
}

std::string WithKConfigValue(const std::string& text, const std::string& group, const std::string& key,
                             const std::optional<std::string>& value, bool dropEmptyGroup) {
  std::vector<std::string> lines = Lines(text);
  const std::string entry = value ? key + "=" + *value + "\n" : std::string();
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsGroupNamed(lines[i], group)) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    if (!value) return text;
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    return out + "[" + group + "]\n" + entry;
  }
  std::size_t end = header + 1;
  while (end < lines.size() && !IsGroup(lines[end])) ++end;
  bool replaced = false;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (!IsKey(lines[i], key)) continue;
    if (value) {
      lines[i] = entry;
    } else {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
    }
    replaced = true;
    break;
  }
  if (!replaced && value) {
    if (lines[header].empty() || lines[header].back() != '\n') lines[header] += '\n';
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header + 1), entry);
  }
  if (!value && dropEmptyGroup) {
    bool empty = true;
    for (std::size_t i = header + 1; i < end; ++i) empty = empty && Trim(lines[i]).empty();
    if (empty) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.begin() + static_cast<std::ptrdiff_t>(end));
      // The blank line put before the group when it was added goes with it.
      if (header > 0 && header == lines.size() && Trim(lines[header - 1]).empty()) lines.pop_back();
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

bool PlasmaDesktop() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop == nullptr) return false;
  std::string names = std::string(":") + desktop + ":";
  return names.find(":KDE:") != std::string::npos;
}

const RepeatSetting& PlasmaRepeatSetting() {
  static constexpr RepeatSetting setting{kMarkerPrefix, kMarkerHead, Save, MakeEndless, PutBack};
  return setting;
}

}  // namespace platform::portal
