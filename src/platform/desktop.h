// Which desktop the program drives, chosen once at start, and what that desktop allows.
#pragma once
#include <string>

namespace platform {

enum class DesktopKind {
  kX11,       // an X11 session
  kXWayland,  // a Wayland session the program can only reach through XWayland
  kWlroots,   // a wlroots compositor, driven natively (with or without sway's IPC)
};

// Chooses the desktop (TAPORA_BACKEND=x11|wayland forces one). False with the reason in *why
// (English, naming the display or the missing part) when there is none to drive.
bool DesktopAvailable(std::string* why);

// The choice DesktopAvailable made; kX11 before it is made.
DesktopKind ChosenDesktop();

// A Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"), whichever way it is
// driven.
bool WaylandSession();

// Whether the desktop lets the program see other programs' buttons and keys (platform/hooks.h);
// false with the reason in *why (English) where no hook can ever be installed.
bool InputRecordingAvailable(std::string* why);

// Whether RegisterHotKey can ever work on this desktop: false on a wlroots compositor without
// sway's IPC, where the user binds a key to the program's command line instead.
bool GlobalHotKeysAvailable();

}  // namespace platform
