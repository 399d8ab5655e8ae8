// Key repeat held back during a replay on KDE Plasma. A Wayland client repeats a held key itself, at
// the rate the compositor gives every client, and no portal or libei switch reaches it: the only
// one is Plasma's own setting. A rate of 0 kills any Qt client with a key down at that moment, so
// the delay is made endless instead (kcminputrc [Keyboard] RepeatDelay), and KWin is told as its
// settings tell it (a{saay}: the string form makes KWin abort). The old value, or its absence,
// is kept in a marker (repeat_markers.h) with whether the group and the file were there. No Qt here:
// the guardian uses it too. Any thread; the owner serialises calls.
#pragma once

#include <optional>
#include <string>

#include "platform/portal/key_repeat_switch.h"
#include "platform/portal/repeat_markers.h"

namespace platform::portal {

// A KConfig file's text: the value of key in [group], or nullopt.
std::optional<std::string> KConfigValue(const std::string& text, const std::string& group, const std::string& key);
// The text with key in [group] set to value, or removed (nullopt); every other line is kept byte for
// byte. A group left empty by a removal goes when dropEmptyGroup says so.
std::string WithKConfigValue(const std::string& text, const std::string& group, const std::string& key,
                             const std::optional<std::string>& value, bool dropEmptyGroup = false);

// Whether the session is KDE Plasma's (XDG_CURRENT_DESKTOP names KDE): its own services (kcminputrc,
// kglobalaccel) are asked only there, so that no other desktop gains a daemon that outlives us.
bool PlasmaDesktop();

class KdeKeyRepeat final : public KeyRepeatSwitch {
 public:
  static constexpr const char* kEndless = "2147483647";

  // Whether this desktop has Plasma's setting to switch.
  static bool Applies() { return PlasmaDesktop(); }

  // Makes the delay endless; false (nothing changed) when the file or the marker cannot be written.
  bool Suppress() override;
  void Restore() override;
  bool Suppressed() const { return markers_.Kept(); }

  // What instances that are gone left switched off: put back, their markers removed. At start, and
  // in the guardian (pid: the program's, whose marker is the one to take).
  static void RestoreStale();
  static void RestoreFor(int pid);

 private:
  static RepeatMarkers Markers();
  RepeatMarkers markers_ = Markers();
};

}  // namespace platform::portal
