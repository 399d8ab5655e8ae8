// The RemoteDesktop restore token, kept owner-only under $XDG_STATE_HOME/tapora/ so that a desktop
// that asks its consent once does not ask again at the next start.
#pragma once

#include <string>

namespace platform::portal {

// "" when none is kept, or the file cannot be read.
std::string LoadRestoreToken();
// Replaces the kept token (an empty one removes it); false when it cannot be written.
bool SaveRestoreToken(const std::string& token);
// Where it is kept; "" without XDG_STATE_HOME and HOME.
std::string RestoreTokenPath();

// The program's folder of state that outlives a session: $XDG_STATE_HOME/tapora (an absolute
// value only, as XDG says), else ~/.local/state/tapora; "" without either.
std::string StateFolder();

}  // namespace platform::portal
