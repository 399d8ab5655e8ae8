// Small files that say what a running program changed on the desktop, so that the next start can
// put it back when both the program and its guardian were killed. They live in
// $XDG_RUNTIME_DIR/tapora/ (0700, files 0600), or without that variable in a folder of the user's
// own under /tmp, checked for its owner. Any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

// The folder, created when missing; nullopt when no safe one exists.
std::optional<std::string> MarkerFolder();

// Written aside and renamed, so that a marker is never found half written; false on failure.
bool WriteMarker(const std::string& path, const std::string& text);

// A marker of this user's, read whole; nullopt for anything else (a link, another owner, too big).
std::optional<std::string> ReadMarker(const std::string& path);

// The names in the folder that start with prefix, complete ones only. Half-written ones whose
// writer is gone are removed: it changed nothing yet.
std::vector<std::string> ListMarkers(const std::string& folder, const std::string& prefix);

// Gone, or dead and not yet reaped.
bool ProcessGone(pid_t pid);

}  // namespace platform::posix
