// The Wayland backend's table of functions, for the desktop dispatch (platform/desktop/).
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::wlroots {

const desktop::BackendTable& Backend();

}  // namespace platform::wlroots
