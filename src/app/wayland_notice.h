// What a user of a Wayland session is told: one line on stderr at every start, and a message box
// the first time only, remembered in the user's XDG state folder. Window thread.
#pragma once
#include <string>

// $XDG_STATE_HOME (or ~/.local/state)/tapora/wayland-notice-shown; empty when there is no home.
std::string WaylandNoticeMarkerPath();
// The same folder's hotkeys-notice-shown: the notice of a native session without global hotkeys.
std::string HotKeysNoticeMarkerPath();

// Does nothing outside a Wayland session.
void NoticeWaylandSession();
