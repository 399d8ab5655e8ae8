// The markers a desktop's key-repeat switch keeps under $XDG_STATE_HOME/tapora/ (the setting
// outlives the session) while a replay holds the repeat back: the user's value, or its absence, as
// the first instance found it, written before anything changes, so that the guardian, or the next
// start after both were killed, puts it back. Several instances put back the first one's value,
// the last one to finish. Each desktop's switch names its markers with a prefix and a head line of
// its own, and may keep lines of its own after the value. No Qt here: the guardian uses it too.
// Any thread; the owner serialises calls.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::portal {

// What the first instance found.
struct SavedRepeat {
  // The value (a number that fits 32 bits: nothing else is put back), or nullopt: there was none.
  std::optional<std::string> old;
  // The switch's own lines, "name value", in order.
  std::vector<std::pair<std::string, std::string>> more;
  // The boot it was written in: after a reboot its pid may be another process's.
  std::string boot;

  // The value of one of the switch's own lines; "" when the marker has none.
  std::string More(const std::string& name) const;
};

// A number that fits 32 bits, in plain digits.
bool Uint32Digits(const std::string& s);

// The whole file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Written aside and renamed over: never found half written. mode for a new file; an existing one
// keeps its own. False when it cannot be written.
bool WriteFileAside(const std::string& path, const std::string& text, mode_t mode);

class RepeatMarkers {
 public:
  // put back the saved value; false when it could not be, and the marker then stays for a later try.
  using PutBack = std::function<bool(const SavedRepeat&)>;

  // prefix names the files (prefix + pid); head is their first line.
  RepeatMarkers(const char* prefix, const char* head) : prefix_(prefix), head_(head) {}

  std::string Format(const SavedRepeat& saved) const;
  // nullopt for a marker that is not this switch's, or whose value is not a number.
  std::optional<SavedRepeat> Parse(const std::string& text) const;

  // What another instance saved: one still holding the repeat back, or one killed with its
  // guardian that no start has taken yet. The user's value is there, not in the setting.
  std::optional<SavedRepeat> Inherited() const;
  // This process's marker, written before the setting changes; false when it cannot be.
  bool Keep(const SavedRepeat& saved);
  // The switch failed: nothing to put back.
  void Drop();
  bool Kept() const { return !path_.empty(); }

  // This process's marker: put back unless another live instance still holds the repeat back.
  void Restore(const PutBack& putBack);
  // Markers of instances that are gone: at start.
  void RestoreStale(const PutBack& putBack) const;
  // The marker of the program pid: in its guardian, once it has gone.
  void RestoreFor(int pid, const PutBack& putBack) const;

 private:
  struct Marker {
    int pid;
    std::string path;
  };
  std::string PathOf(int pid) const;
  std::vector<Marker> Markers() const;
  bool Live(const Marker& m) const;
  void RestoreFrom(const std::string& path, int pid, const PutBack& putBack) const;

  const char* prefix_;
  const char* head_;
  std::string path_;
};

}  // namespace platform::portal
