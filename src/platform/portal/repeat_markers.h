// A desktop's key-repeat setting switched for a replay, with markers under $XDG_STATE_HOME/tapora/
// (the setting outlives the session): the user's value, or its absence, as the first instance
// found it, written before anything changes, so that the guardian, or the next start after both
// were killed, puts it back. Several instances put back the first one's value, the last one to
// finish. Each desktop gives its setting as a table of plain functions (RepeatSetting), its markers
// a name prefix and a head line of their own. No Qt here: the guardian uses it too. Any thread;
// the owner serialises calls.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/portal/key_repeat_switch.h"

namespace platform::portal {

// The delay that never comes, in milliseconds; the rate is kept. A rate of 0, or repeat off, kills
// any Qt client with a key down at that moment (qtwayland divides by the rate).
constexpr const char* kEndlessRepeatDelay = "2147483647";

// What the first instance found.
struct SavedRepeat {
  // The value (a number that fits 32 bits: nothing else is put back), or nullopt: there was none.
  std::optional<std::string> old;
  // The setting's own lines, "name value", in order.
  std::vector<std::pair<std::string, std::string>> more;
  // The boot it was written in: after a reboot its pid may be another process's.
  std::string boot;

  // The value of one of the setting's own lines; "" when the marker has none.
  std::string More(const std::string& name) const;
};

struct RepeatSetting {
  // The markers' names: prefix + pid; head: their first line.
  const char* markerPrefix;
  const char* markerHead;
  // What is there now, to be put back later; nullopt when the setting cannot be switched.
  std::optional<SavedRepeat> (*save)();
  // The delay made endless; false when it is not, with nothing left changed.
  bool (*makeEndless)(const SavedRepeat& saved);
  // The saved value put back; false when it could not be, and the marker then stays for a later try.
  bool (*putBack)(const SavedRepeat& saved);
};

class MarkedRepeatSwitch final : public KeyRepeatSwitch {
 public:
  explicit MarkedRepeatSwitch(const RepeatSetting& setting) : setting_(setting) {}

  // The marker is written first; false (nothing changed) when it or the setting cannot be.
  bool Suppress() override;
  void Restore() override;
  bool Suppressed() const { return !marker_.empty(); }

  // Markers of instances that are gone: put back, removed. At start.
  static void RestoreStale(const RepeatSetting& setting);
  // The marker of the program pid: in its guardian, once it has gone.
  static void RestoreFor(const RepeatSetting& setting, int pid);

  // A marker's text, and back; nullopt for one that is not this setting's, or whose value is not a
  // number.
  static std::string Format(const RepeatSetting& setting, const SavedRepeat& saved);
  static std::optional<SavedRepeat> Parse(const RepeatSetting& setting, const std::string& text);

 private:
  const RepeatSetting& setting_;
  std::string marker_;
};

// A number that fits 32 bits, in plain digits.
bool Uint32Digits(const std::string& s);

// The whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Written aside and renamed over: never found half written. mode for a new file; an existing one
// keeps its own. False when it cannot be written.
bool WriteFileAside(const std::string& path, const std::string& text, mode_t mode);

}  // namespace platform::portal
