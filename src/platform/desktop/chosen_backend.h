// The backend every public platform function forwards to: X11 until DesktopAvailable chooses.
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::desktop {

const BackendTable& Chosen();

}  // namespace platform::desktop
