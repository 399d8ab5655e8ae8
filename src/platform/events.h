// The one path by which the desktop reports to the program: hook events, hotkey presses and the
// capture's button release are read from one descriptor and handed out on the window thread.
// The window system watches EventDescriptor() and calls DispatchEvents() when it is readable, so
// nothing polls while nothing happens.
#pragma once

namespace platform {

// The descriptor to watch, or -1 when the backend has nothing to report yet.
int EventDescriptor();

// Window thread: reads what arrived and delivers it to the handlers registered for it.
void DispatchEvents();

}  // namespace platform
