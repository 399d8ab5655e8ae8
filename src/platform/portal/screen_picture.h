// The screen as it is, for the pick's windows where the compositor has no layer-shell (GNOME):
// the desktop portal's Screenshot, asked not to be interactive. GNOME asks the user once whether
// the program may take screenshots and keeps the answer; afterwards it takes 0.1-0.3 s. The file
// the portal writes is read and removed at once. Window thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/wayland_client/pointer_overlay.h"

namespace platform::portal {

// nullopt when the desktop has none to give (mutter without gnome-shell answers no Screenshot
// ever), the user said no, or it took longer than patience (the user's first answer included).
std::optional<wayland::ScreenPicture> TakeScreenPicture(std::chrono::milliseconds patience);

// A file:// URI's local path ("" for any other URI), percent-escapes decoded. Pure.
std::string LocalPathOfUri(const std::string& uri);

// A PNG file as a picture; nullopt when it is not one. Any thread.
std::optional<wayland::ScreenPicture> ReadPng(const std::string& path);

}  // namespace platform::portal
