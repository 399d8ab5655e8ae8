// The Wayland backend's table of functions, for the desktop dispatch (platform/desktop/).
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::wlroots {

class WlrootsDesktop;

const desktop::BackendTable& Backend();

// The state the table's Open made, until its Close; null outside. For the backend's own tests,
// which reach what the platform's functions do not (its devices, the release of what they hold).
// Window thread.
WlrootsDesktop* OpenedDesktop();

}  // namespace platform::wlroots
