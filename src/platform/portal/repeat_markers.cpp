#include "platform/portal/repeat_markers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/portal/restore_token.h"
#include "platform/posix/marker_files.h"

namespace platform::portal {
namespace {

bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string BootId() {
  std::string id = ReadWholeFile("/proc/sys/kernel/random/boot_id").value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace

std::string SavedRepeat::More(const std::string& name) const {
  for (const auto& [key, value] : more) {
    if (key == name) return value;
  }
  return {};
}

bool Uint32Digits(const std::string& s) { return Digits(s) && std::strtoull(s.c_str(), nullptr, 10) <= UINT32_MAX; }

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileAside(const std::string& path, const std::string& text, mode_t mode) {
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

std::string MarkedRepeatSwitch::Format(const RepeatSetting& setting, const SavedRepeat& saved) {
  std::string out = std::string(setting.markerHead) + "\nold " + (saved.old ? *saved.old : "absent") + "\n";
  for (const auto& [name, value] : saved.more) out += name + " " + value + "\n";
  return out + "boot " + BootId() + "\n";
}

std::optional<SavedRepeat> MarkedRepeatSwitch::Parse(const RepeatSetting& setting, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != setting.markerHead) return std::nullopt;
  SavedRepeat saved;
  bool haveOld = false;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string name = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (name == "old") {
      // Only a number goes back into the setting: the marker is not trusted with more.
      if (value != "absent" && !Uint32Digits(value)) return std::nullopt;
      if (value != "absent") saved.old = value;
      haveOld = true;
    } else if (name == "boot") {
      saved.boot = value;
    } else {
      saved.more.emplace_back(name, value);
    }
  }
  if (!haveOld) return std::nullopt;
  return saved;
}

namespace {

struct Marker {
  int pid;
  std::string path;
};

std::string MarkerPath(const RepeatSetting& setting, int pid) {
  const std::string folder = StateFolder();
  return folder.empty() ? folder : folder + "/" + setting.markerPrefix + std::to_string(pid);
}

std::vector<Marker> Markers(const RepeatSetting& setting) {
  std::vector<Marker> out;
  const std::string folder = StateFolder();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  const std::string prefix = setting.markerPrefix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string number = name.substr(prefix.size());
    if (!Digits(number)) continue;
    out.push_back({std::atoi(number.c_str()), folder + "/" + name});
  }
  ::closedir(dir);
  return out;
}

std::optional<SavedRepeat> ReadMarker(const RepeatSetting& setting, const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  return text ? MarkedRepeatSwitch::Parse(setting, *text) : std::nullopt;
}

// Its process runs: the same boot, and the pid alive.
bool Live(const RepeatSetting& setting, const Marker& m) {
  if (posix::ProcessGone(m.pid)) return false;
  const std::optional<SavedRepeat> saved = ReadMarker(setting, m.path);
  return saved && saved->boot == BootId();
}

// Put back unless another live instance still holds the repeat back. A marker whose value could
// not be put back stays, for the next try.
void RestoreFrom(const RepeatSetting& setting, const std::string& path, int pid) {
  bool otherLive = false;
  for (const Marker& m : Markers(setting)) otherLive = otherLive || (m.pid != pid && Live(setting, m));
  if (!otherLive) {
    const std::optional<SavedRepeat> saved = ReadMarker(setting, path);
    if (saved && !setting.putBack(*saved)) return;
  }
  ::unlink(path.c_str());
}

}  // namespace

bool MarkedRepeatSwitch::Suppress() {
  if (!marker_.empty()) return true;
  const std::string path = MarkerPath(setting_, getpid());
  if (path.empty()) return false;
  // Another instance that holds the repeat back already saved the user's value, and so did one
  // killed with its guardian whose marker no start has taken yet: the setting holds ours.
  std::optional<SavedRepeat> saved;
  for (const Marker& m : Markers(setting_)) {
    if (m.pid != getpid() && (saved = ReadMarker(setting_, m.path))) break;
  }
  if (!saved) saved = setting_.save();
  if (!saved) return false;
  std::error_code ec;
  std::filesystem::create_directories(StateFolder(), ec);
  if (!WriteFileAside(path, Format(setting_, *saved), 0600)) return false;
  if (!setting_.makeEndless(*saved)) {
    ::unlink(path.c_str());
    return false;
  }
  marker_ = path;
  return true;
}

void MarkedRepeatSwitch::Restore() {
  if (marker_.empty()) return;
  RestoreFrom(setting_, marker_, getpid());
  marker_.clear();
}

void MarkedRepeatSwitch::RestoreStale(const RepeatSetting& setting) {
  for (const Marker& m : Markers(setting)) {
    if (!Live(setting, m)) RestoreFrom(setting, m.path, m.pid);
  }
}

void MarkedRepeatSwitch::RestoreFor(const RepeatSetting& setting, int pid) {
  const std::string path = MarkerPath(setting, pid);
  if (!path.empty() && ::access(path.c_str(), F_OK) == 0) RestoreFrom(setting, path, pid);
}

}  // namespace platform::portal
