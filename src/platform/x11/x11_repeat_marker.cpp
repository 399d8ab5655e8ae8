#include "platform/x11/x11_repeat_marker.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/x11_errors.h"

namespace platform::x11 {
namespace {

constexpr const char* kMagic = "tapora key repeat 1";
constexpr const char* kPrefix = "key-repeat-";

// ":0" and ":0.0" name one display: the screen number is left out.
std::string CurrentDisplay() {
  const char* name = std::getenv("DISPLAY");
  std::string display = name != nullptr ? name : "";
  const auto colon = display.rfind(':');
  const auto dot = display.rfind('.');
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) display.resize(dot);
  return display;
}

// A folder that only this user can reach: created 0700 when missing, refused when it is a link,
// belongs to someone else or lets others in.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

// The runtime folder is the user's own; one left set by su or sudo belongs to someone else.
bool OwnRuntimeFolder(const char* path) {
  struct stat st;
  return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

std::optional<std::string> MarkerFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (OwnRuntimeFolder(runtime)) {
    folder = std::string(runtime) + "/tapora";
  } else {
    folder = "/tmp/tapora-" + std::to_string(geteuid());
  }
  if (!PrivateFolder(folder)) return std::nullopt;
  return folder;
}

// Gone, or dead and not yet reaped.
bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char stat[512] = {};
  const std::size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(stat, ')');
  return n > 0 && close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size < 4096) {
    std::string buf(static_cast<std::size_t>(st.st_size), '\0');
    if (read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size())) text = std::move(buf);
  }
  close(fd);
  return text;
}

}  // namespace

std::string FormatRepeatMarker(const std::string& display, pid_t pid, const RepeatChange& change) {
  std::ostringstream out;
  out << kMagic << "\ndisplay " << display << "\npid " << pid << "\nmaster " << change.master << "\nxtest "
      << change.xtest << "\nmaster-was-on " << (change.masterWasOn ? 1 : 0) << "\n";
  return out.str();
}

bool ParseRepeatMarker(const std::string& text, std::string* display, pid_t* pid, RepeatChange* change) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  int seen = 0;
  long long value = 0;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    if (key == "display") {
      *display = rest;
      seen |= 1;
      continue;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(rest.c_str(), &end, 10);
    if (rest.empty() || *end != '\0' || errno != 0 || value < 0 || value > 0x7fffffff) return false;
    if (key == "pid" && value > 0) {
      *pid = static_cast<pid_t>(value);
      seen |= 2;
    } else if (key == "master") {
      change->master = static_cast<int>(value);
      seen |= 4;
    } else if (key == "xtest") {
      change->xtest = static_cast<int>(value);
      seen |= 8;
    } else if (key == "master-was-on" && value <= 1) {
      change->masterWasOn = value == 1;
      seen |= 16;
    } else {
      return false;
    }
  }
  return seen == 31;
}

std::string RepeatMarkerPath(pid_t pid) {
  const std::optional<std::string> folder = MarkerFolder();
  return folder ? *folder + "/" + kPrefix + std::to_string(pid) : std::string();
}

void WriteRepeatMarker(const RepeatChange& change) {
  const std::string path = RepeatMarkerPath(getpid());
  if (path.empty()) return;
  const std::string text = FormatRepeatMarker(CurrentDisplay(), getpid(), change);
  // Written aside and renamed, so that a marker is never found half written.
  const std::string partial = path + ".new";
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written || rename(partial.c_str(), path.c_str()) != 0) unlink(partial.c_str());
}

void RemoveRepeatMarker() {
  const std::string path = RepeatMarkerPath(getpid());
  if (!path.empty()) unlink(path.c_str());
}

void ApplyStaleRepeatMarkers() {
  const std::optional<std::string> folder = MarkerFolder();
  if (!folder) return;
  DIR* dir = opendir(folder->c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(kPrefix)) continue;
    if (!name.ends_with(".new")) {
      names.push_back(name);
      continue;
    }
    // Half written by a process killed at that moment: it changed nothing yet.
    const pid_t writer = static_cast<pid_t>(std::atol(name.c_str() + std::char_traits<char>::length(kPrefix)));
    if (writer > 0 && ProcessGone(writer)) unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
  const std::string display = CurrentDisplay();
  Display* dpy = nullptr;
  for (const std::string& name : names) {
    const std::string path = *folder + "/" + name;
    const std::optional<std::string> text = ReadSmallFile(path);
    std::string markerDisplay;
    pid_t pid = 0;
    RepeatChange change;
    if (!text || !ParseRepeatMarker(*text, &markerDisplay, &pid, &change)) continue;
    if (markerDisplay != display || pid == getpid() || !ProcessGone(pid)) continue;
    if (dpy == nullptr) dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    {
      // Devices that went since are skipped, not fatal.
      const IgnoredErrors ignored;
      PutRepeatBack(dpy, change);
    }
    unlink(path.c_str());
  }
  if (dpy != nullptr) XCloseDisplay(dpy);
}

}  // namespace platform::x11
