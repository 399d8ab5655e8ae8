// The backend every public platform function forwards to: the one OpenDesktop opened, and before
// that the list's BeforeChoice.
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::desktop {

const BackendTable& Chosen();

}  // namespace platform::desktop
