// The marker of a key-repeat change in effect: a small file written before a replay turns the
// repeat off and removed once it is back on, so that the next start can put it back when both the
// program and its guardian were killed. It lives in $XDG_RUNTIME_DIR/tapora/ (0700, files 0600), or
// without that variable in a folder of the user's own under /tmp, checked for its owner. Internal
// to the x11 backend; any thread.
#pragma once
#include <string>
#include <sys/types.h>

#include "platform/x11/x11_key_repeat.h"

namespace platform::x11 {

// The marker's path for process pid on the current display; empty when no safe folder exists.
std::string RepeatMarkerPath(pid_t pid);

// Writes this process's marker; nothing when no safe folder exists.
void WriteRepeatMarker(const RepeatChange& change);
// Removes this process's marker.
void RemoveRepeatMarker();

// At start-up: every marker of the current display whose process is gone is put back and removed.
// Opens a connection of its own only when there is one.
void ApplyStaleRepeatMarkers();

// The marker's text, and its reading; false for anything this program did not write.
std::string FormatRepeatMarker(const std::string& display, pid_t pid, const RepeatChange& change);
bool ParseRepeatMarker(const std::string& text, std::string* display, pid_t* pid, RepeatChange* change);

}  // namespace platform::x11
