// Whether the desktop the program drives can be reached at all; checked once at start.
#pragma once
#include <string>

namespace platform {

// False with the reason in *why (English, naming the display) when there is no desktop to drive.
bool DesktopAvailable(std::string* why);

// A Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"): the program still runs
// on X11, through XWayland, and its input may reach only the windows of other X11 programs.
bool WaylandSession();

}  // namespace platform
