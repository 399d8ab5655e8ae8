// The X connection that will carry hook, hotkey and capture events. None of them is registered
// yet, so there is nothing to watch.
#include "platform/events.h"

namespace platform {

int EventDescriptor() { return -1; }

void DispatchEvents() {}

}  // namespace platform
