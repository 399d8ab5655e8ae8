/*
 * Keeps a small text file for each process that has switched the key repeat off, and restores the
 * setting from files whose process has died. A change goes through FormatRepeatMarker into a file
 * named after the pid; at start-up the files with the same prefix are listed, parsed and handed to
 * PutRepeatBack. The keys are spelled out separately in the formatter and the parser, so a change
 * to one needs the same change in the other. No state is held between calls: path and display are
 * worked out anew.
 */
#include "platform/x11/x11_repeat_marker.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/marker_files.h"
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
  // In ":0.0" the last dot comes after the colon, so the name is cut to ":0"; a dot before the
  // colon belongs to a host name and stays.
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) display.resize(dot);
  return display;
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
  // One bit for each key: 1, 2, 4, 8 and 16 make 31 only when all five were read.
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
    // The ceiling is the largest 32-bit int, so the casts below lose nothing. A failed parse may
    // leave the outputs partly filled.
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
  const std::optional<std::string> folder = posix::MarkerFolder();
  return folder ? *folder + "/" + kPrefix + std::to_string(pid) : std::string();
}

void WriteRepeatMarker(const RepeatChange& change) {
  const std::string path = RepeatMarkerPath(getpid());
  if (path.empty()) return;
  posix::WriteMarker(path, FormatRepeatMarker(CurrentDisplay(), getpid(), change));
}

void RemoveRepeatMarker() {
  const std::string path = RepeatMarkerPath(getpid());
  if (!path.empty()) unlink(path.c_str());
}

void ApplyStaleRepeatMarkers() {
  const std::optional<std::string> folder = posix::MarkerFolder();
  if (!folder) return;
  const std::vector<std::string> names = posix::ListMarkers(*folder, kPrefix);
  const std::string display = CurrentDisplay();
  Display* dpy = nullptr;
  for (const std::string& name : names) {
    const std::string path = *folder + "/" + name;
    const std::optional<std::string> text = posix::ReadMarker(path);
    std::string markerDisplay;
    pid_t pid = 0;
    RepeatChange change;
    if (!text || !ParseRepeatMarker(*text, &markerDisplay, &pid, &change)) continue;
    // A marker of another display waits for a start on that display; a process still running may
    // yet put its own change back.
    if (markerDisplay != display || pid == getpid() || !posix::ProcessGone(pid)) continue;
    if (dpy == nullptr) dpy = XOpenDisplay(display.c_str());
    // Without a connection the markers stay for the next start.
    if (dpy == nullptr) return;
    {
      // Devices that went since are skipped, not fatal.
      const IgnoredErrors ignored;
      PutRepeatBack(dpy, change);
    }
    // Removed whatever PutRepeatBack returned: on false the device pair has changed, and there is
    // nothing left to restore.
    unlink(path.c_str());
  }
  if (dpy != nullptr) XCloseDisplay(dpy);
}

}  // namespace platform::x11
