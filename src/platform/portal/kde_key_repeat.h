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

// Plasma's delay, for MarkedRepeatSwitch.
const RepeatSetting& PlasmaRepeatSetting();

}  // namespace platform::portal
