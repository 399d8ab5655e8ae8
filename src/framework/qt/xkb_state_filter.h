// Keeps the window thread asleep while clicks happen elsewhere on the desktop. Window thread.
#pragma once

struct xcb_connection_t;

// Qt asks for every XKB state change, pointer buttons included, so every click anywhere on the
// desktop (our own clicks too) would wake the window thread. It has no use for button state.
void IgnorePointerButtonStateChanges(xcb_connection_t* connection);
