// The backends of this build, in the order they are tried at start-up.
#pragma once

#include <span>

#include "platform/desktop/backend_table.h"

namespace platform::desktop {

std::span<const BackendTable* const> Backends();

// The one every public function forwards to before a desktop is opened, as the tools and the
// backends' own tests use it.
const BackendTable& BeforeChoice();

}  // namespace platform::desktop
