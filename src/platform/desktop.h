// Which desktop the program drives, opened once at start and closed once at the end, and what that
// desktop allows. The system's code asks for facts, never for the kind of desktop.
//
// Opening a desktop also starts its guardian where it needs one: a process of its own that outlives
// the program and gives back what it still held when it died by a way it could not see (SIGKILL, a
// crash): keys and buttons a replay pressed, the key-repeat setting a replay turned off. It also
// puts back what an earlier instance on the same desktop left when it and its guardian were killed
// together.
#pragma once
#include <string>

namespace platform {

// Chooses the first backend that can run here and opens it (TAPORA_BACKEND=NAME forces one, by the
// backend's name). Once, at start-up, while the process has a single thread. False with the reason
// in *why (English, naming the display or the missing part) when there is none to drive. A backend
// that the desktop turns away while opening gives its reason on stderr, and the next is tried.
bool OpenDesktop(std::string* why);

// The clean end: every key, button, hotkey and setting given back, the guardian let go without
// touching the desktop. Once, when the program ends by its own path; later calls do nothing.
void CloseDesktop();

// A Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland"), whichever way it is
// driven.
bool WaylandSession();

// The toolkit's platform plugin the chosen backend needs its windows on ("xcb", "wayland"), and
// whether it must be that one (false: a platform the user asked for is kept).
struct ToolkitPlatform {
  const char* name;
  bool required;
};
ToolkitPlatform ToolkitPlatformNeeded();

// Whether the program's input reaches every window of the session: false where a Wayland session
// is only reached through XWayland.
bool InputReachesNativeWindows();

// The desktop's name for the program's messages ("sway"), or "" where the backend cannot tell.
std::string DesktopName();

// Whether the desktop lets the program see other programs' buttons and keys (platform/hooks.h);
// false with the reason in *why (English) where no hook can ever be installed.
bool InputRecordingAvailable(std::string* why);

// Whether RegisterHotKey can ever work on this desktop: false on a wlroots compositor without
// sway's IPC, where the user binds a key to the program's command line instead.
bool GlobalHotKeysAvailable();

}  // namespace platform
