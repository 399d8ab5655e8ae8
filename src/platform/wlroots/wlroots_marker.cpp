#include "platform/wlroots/wlroots_marker.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/posix/marker_files.h"

namespace platform::wlroots {
namespace {

constexpr const char* kMagic = "tapora wayland 1";
constexpr const char* kPrefix = "wayland-";

bool ParseNumber(const std::string& text, long long max, long long* value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::atoll(text.c_str());
  return *value <= max;
}

bool KeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+';
}

}  // namespace

bool SafeBindingText(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  if (words.empty() || text.find_first_of("\n\r\t") != std::string::npos) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool last = i + 1 == words.size();
    if (last) {
      for (char c : w) {
        if (!KeyCharacter(c)) return false;
      }
      if (w.front() == '+' || w.back() == '+') return false;
    } else {
      if (!w.starts_with("--") || w.size() < 3) return false;
      for (std::size_t j = 2; j < w.size(); ++j) {
        const char c = w[j];
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
      }
    }
  }
  return true;
}

std::string FormatCompositorMarker(const CompositorChanges& changes) {
  std::ostringstream out;
  out << kMagic << "\nswaysock " << changes.swaySocket << "\npid " << changes.pid << "\n";
  if (changes.oldRepeatRate) out << "repeat-rate " << *changes.oldRepeatRate << "\n";
  for (const std::string& b : changes.bindings) out << "unbind " << b << "\n";
  return out.str();
}

bool ParseCompositorMarker(const std::string& text, CompositorChanges* changes) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  CompositorChanges parsed;
  bool socket = false;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    long long value = 0;
    if (key == "swaysock" && !rest.empty() && rest.front() == '/') {
      parsed.swaySocket = rest;
      socket = true;
    } else if (key == "pid" && ParseNumber(rest, 0x7fffffff, &value) && value > 0) {
      parsed.pid = static_cast<pid_t>(value);
    } else if (key == "repeat-rate" && ParseNumber(rest, 1000, &value)) {
      parsed.oldRepeatRate = static_cast<int>(value);
    } else if (key == "unbind" && SafeBindingText(rest)) {
      parsed.bindings.push_back(rest);
    } else {
      return false;
    }
  }
  if (!socket || parsed.pid == 0) return false;
  *changes = std::move(parsed);
  return true;
}

std::string CompositorMarkerPath(pid_t pid) {
  const std::optional<std::string> folder = posix::MarkerFolder();
  return folder ? *folder + "/" + kPrefix + std::to_string(pid) : std::string();
}

void WriteCompositorMarker(const CompositorChanges& changes) {
  const std::string path = CompositorMarkerPath(getpid());
  if (path.empty()) return;
  if (changes.Empty()) {
    unlink(path.c_str());
  } else {
    posix::WriteMarker(path, FormatCompositorMarker(changes));
  }
}

void ApplyStaleCompositorMarkers(const std::string& swaySocket,
                                 const std::function<void(const CompositorChanges&)>& undo) {
  const std::optional<std::string> folder = posix::MarkerFolder();
  if (!folder) return;
  for (const std::string& name : posix::ListMarkers(*folder, kPrefix)) {
    const std::string path = *folder + "/" + name;
    const std::optional<std::string> text = posix::ReadMarker(path);
    CompositorChanges changes;
    if (!text || !ParseCompositorMarker(*text, &changes)) continue;
    if (changes.swaySocket != swaySocket || changes.pid == getpid() || !posix::ProcessGone(changes.pid)) continue;
    undo(changes);
    unlink(path.c_str());
  }
}

}  // namespace platform::wlroots
