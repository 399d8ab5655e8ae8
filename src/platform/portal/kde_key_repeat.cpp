#include "platform/portal/kde_key_repeat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/portal/restore_token.h"
#include "platform/posix/marker_files.h"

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

std::string MarkerPath(int pid) {
  const std::string folder = StateFolder();
  return folder.empty() ? folder : folder + "/" + kMarkerPrefix + std::to_string(pid);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// Written aside and renamed over: never found half written. mode for a new file.
bool WriteFile(const std::string& linkedPath, const std::string& text, mode_t mode) {
  const std::string path = BehindLinks(linkedPath);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const std::string temporary = path + ".tapora-new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, mode) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// What the first instance found: the value (or its absence), whether the group and the file were
// there at all.
struct Saved {
  std::optional<std::string> old;
  bool groupPresent = true;
  bool filePresent = true;
  std::string boot;
};

// The marker outlives a reboot, after which its pid may be another process's.
std::string BootId() {
  std::string id = ReadFile("/proc/sys/kernel/random/boot_id").value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string Format(const Saved& saved) {
  return std::string(kMarkerHead) + "\nold " + (saved.old ? *saved.old : "absent") + "\ngroup " +
         (saved.groupPresent ? "present" : "absent") + "\nfile " + (saved.filePresent ? "present" : "absent") +
         "\nboot " + BootId() + "\n";
}

std::optional<Saved> Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMarkerHead) return std::nullopt;
  Saved saved;
  bool haveOld = false;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string name = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (name == "old") {
      // Only a number goes back into the file: the marker is not trusted with more.
      if (value != "absent" && !Digits(value)) return std::nullopt;
      if (value != "absent") saved.old = value;
      haveOld = true;
    } else if (name == "group") {
      saved.groupPresent = value == "present";
    } else if (name == "file") {
      saved.filePresent = value == "present";
    } else if (name == "boot") {
      saved.boot = value;
    }
  }
  if (!haveOld) return std::nullopt;
  return saved;
}

struct Marker {
  int pid;
  std::string path;
};

std::vector<Marker> Markers() {
  std::vector<Marker> out;
  const std::string folder = StateFolder();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(kMarkerPrefix)) continue;
    const std::string number = name.substr(std::strlen(kMarkerPrefix));
    if (!Digits(number)) continue;
    out.push_back({std::atoi(number.c_str()), folder + "/" + name});
  }
  ::closedir(dir);
  return out;
}

// Its process runs: the same boot, and the pid alive.
bool Live(const Marker& m) {
  if (posix::ProcessGone(m.pid)) return false;
  const std::optional<std::string> text = ReadFile(m.path);
  const std::optional<Saved> saved = text ? Parse(*text) : std::nullopt;
  return saved && saved->boot == BootId();
}

bool OtherLiveMarker(int exceptPid) {
  for (const Marker& m : Markers()) {
    if (m.pid != exceptPid && Live(m)) return true;
  }
  return false;
}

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

bool PutBack(const Saved& saved) {
  const std::string path = ConfigPath();
  if (path.empty()) return false;
  const std::string text = ReadFile(path).value_or("");
  const std::string restored = WithKConfigValue(text, kGroup, kKey, saved.old, !saved.groupPresent);
  if (!saved.filePresent && Trim(restored).empty()) {
    // The file it made goes, and a link that led to it stays as it was found.
    if (::unlink(BehindLinks(path).c_str()) != 0 && errno != ENOENT) return false;
  } else if (restored != text && !WriteFile(path, restored, 0600)) {
    return false;
  }
  NotifyKWin();
  return true;
}

// Restores from the marker at path, unless another live instance still holds the repeat back.
// A marker whose value could not be put back stays, for the next try.
void RestoreFrom(const std::string& path, int pid) {
  if (!OtherLiveMarker(pid)) {
    const std::optional<std::string> text = ReadFile(path);
    const std::optional<Saved> saved = text ? Parse(*text) : std::nullopt;
    if (saved && !PutBack(*saved)) return;
  }
  ::unlink(path.c_str());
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

bool KdeKeyRepeat::Suppress() {
  if (!marker_.empty()) return true;
  const std::string config = ConfigPath();
  const std::string marker = MarkerPath(getpid());
  if (config.empty() || marker.empty()) return false;
  const std::optional<std::string> text = ReadFile(config);
  // Another instance that holds the repeat back already saved the user's value.
  std::optional<Saved> saved;
  // So did one that was killed with its guardian, whose marker the next start has not taken yet.
  for (const Marker& m : Markers()) {
    if (m.pid == getpid()) continue;
    if (const std::optional<std::string> other = ReadFile(m.path)) saved = Parse(*other);
    if (saved) break;
  }
  if (!saved) {
    saved = Saved{};
    saved->filePresent = text.has_value();
    saved->old = text ? KConfigValue(*text, kGroup, kKey) : std::nullopt;
    if (saved->old && !Digits(*saved->old)) return false;  // not a value this could put back
    // Ours from a run nothing remembers: the user's is unknown, and Plasma's default is the nearest.
    if (saved->old == std::string(kEndless)) saved->old.reset();
    saved->groupPresent = false;
    for (const std::string& line : Lines(text.value_or(""))) saved->groupPresent = saved->groupPresent || IsGroupNamed(line, kGroup);
  }
  std::error_code ec;
  std::filesystem::create_directories(StateFolder(), ec);
  if (!WriteFile(marker, Format(*saved), 0600)) return false;
  if (!WriteFile(config, WithKConfigValue(text.value_or(""), kGroup, kKey, std::string(kEndless)), 0600)) {
    ::unlink(marker.c_str());
    return false;
  }
  marker_ = marker;
  NotifyKWin();
  return true;
}

void KdeKeyRepeat::Restore() {
  if (marker_.empty()) return;
  RestoreFrom(marker_, getpid());
  marker_.clear();
}

void KdeKeyRepeat::RestoreStale() {
  for (const Marker& m : Markers()) {
    if (!Live(m)) RestoreFrom(m.path, m.pid);
  }
}

void KdeKeyRepeat::RestoreFor(int pid) {
  const std::string path = MarkerPath(pid);
  if (!path.empty() && ::access(path.c_str(), F_OK) == 0) RestoreFrom(path, pid);
}

}  // namespace platform::portal
