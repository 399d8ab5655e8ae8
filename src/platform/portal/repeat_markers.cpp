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

std::string RepeatMarkers::Format(const SavedRepeat& saved) const {
  std::string out = std::string(head_) + "\nold " + (saved.old ? *saved.old : "absent") + "\n";
  for (const auto& [name, value] : saved.more) out += name + " " + value + "\n";
  return out + "boot " + BootId() + "\n";
}

std::optional<SavedRepeat> RepeatMarkers::Parse(const std::string& text) const {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != head_) return std::nullopt;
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

std::string RepeatMarkers::PathOf(int pid) const {
  const std::string folder = StateFolder();
  return folder.empty() ? folder : folder + "/" + prefix_ + std::to_string(pid);
}

std::vector<RepeatMarkers::Marker> RepeatMarkers::Markers() const {
  std::vector<Marker> out;
  const std::string folder = StateFolder();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix_)) continue;
    const std::string number = name.substr(std::strlen(prefix_));
    if (!Digits(number)) continue;
    out.push_back({std::atoi(number.c_str()), folder + "/" + name});
  }
  ::closedir(dir);
  return out;
}

// Its process runs: the same boot, and the pid alive.
bool RepeatMarkers::Live(const Marker& m) const {
  if (posix::ProcessGone(m.pid)) return false;
  const std::optional<std::string> text = ReadWholeFile(m.path);
  const std::optional<SavedRepeat> saved = text ? Parse(*text) : std::nullopt;
  return saved && saved->boot == BootId();
}

// A marker whose value could not be put back stays, for the next try.
void RepeatMarkers::RestoreFrom(const std::string& path, int pid, const PutBack& putBack) const {
  bool otherLive = false;
  for (const Marker& m : Markers()) otherLive = otherLive || (m.pid != pid && Live(m));
  if (!otherLive) {
    const std::optional<std::string> text = ReadWholeFile(path);
    const std::optional<SavedRepeat> saved = text ? Parse(*text) : std::nullopt;
    if (saved && !putBack(*saved)) return;
  }
  ::unlink(path.c_str());
}

std::optional<SavedRepeat> RepeatMarkers::Inherited() const {
  for (const Marker& m : Markers()) {
    if (m.pid == getpid()) continue;
    const std::optional<std::string> text = ReadWholeFile(m.path);
    if (std::optional<SavedRepeat> saved = text ? Parse(*text) : std::nullopt) return saved;
  }
  return std::nullopt;
}

bool RepeatMarkers::Keep(const SavedRepeat& saved) {
  const std::string path = PathOf(getpid());
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(StateFolder(), ec);
  if (!WriteFileAside(path, Format(saved), 0600)) return false;
  path_ = path;
  return true;
}

void RepeatMarkers::Drop() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

void RepeatMarkers::Restore(const PutBack& putBack) {
  if (path_.empty()) return;
  RestoreFrom(path_, getpid(), putBack);
  path_.clear();
}

void RepeatMarkers::RestoreStale(const PutBack& putBack) const {
  for (const Marker& m : Markers()) {
    if (!Live(m)) RestoreFrom(m.path, m.pid, putBack);
  }
}

void RepeatMarkers::RestoreFor(int pid, const PutBack& putBack) const {
  const std::string path = PathOf(pid);
  if (!path.empty() && ::access(path.c_str(), F_OK) == 0) RestoreFrom(path, pid, putBack);
}

}  // namespace platform::portal
