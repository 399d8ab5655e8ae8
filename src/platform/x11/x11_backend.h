// The X11 backend's table for the desktop dispatch (platform/desktop/): its whole face. Open makes
// its state and Close drops it; before Open and after Close every call fails as its Win32
// counterpart fails, or does nothing. Open may follow a Close again (the backend's own tests).
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::x11 {

const desktop::BackendTable& Backend();

}  // namespace platform::x11
