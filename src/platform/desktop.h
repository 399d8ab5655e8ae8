// Whether the desktop the program drives can be reached at all; checked once at start.
#pragma once
#include <string>

namespace platform {

// False with the reason in *why (English, naming the display) when there is no desktop to drive.
bool DesktopAvailable(std::string* why);

}  // namespace platform
