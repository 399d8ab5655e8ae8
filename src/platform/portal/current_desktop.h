// Which desktop this session is, by XDG_CURRENT_DESKTOP: a colon-separated list of names ("KDE",
// "GNOME", "ubuntu:GNOME"). Any thread.
#pragma once

#include <cstdlib>
#include <string>

namespace platform::portal {

inline bool CurrentDesktopIs(const char* name) {
  const char* value = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string desktops = std::string(":") + (value != nullptr ? value : "") + ":";
  return desktops.find(std::string(":") + name + ":") != std::string::npos;
}

inline bool GnomeDesktop() { return CurrentDesktopIs("GNOME"); }

}  // namespace platform::portal
