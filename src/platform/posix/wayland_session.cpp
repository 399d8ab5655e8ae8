// Whether the session is a Wayland one: a fact of the session, which every backend and the choice
// between them ask.
#include <cstdlib>
#include <string>

#include "platform/desktop.h"

namespace platform {

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') || (session != nullptr && std::string(session) == "wayland");
}

}  // namespace platform
