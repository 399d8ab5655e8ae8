// A mouse packet's button flags as Linux input button codes, in the order they are sent: the
// backends that speak evdev codes (wlroots' virtual pointer, the portal) read them from one table.
#pragma once
#include <linux/input-event-codes.h>

#include <cstdint>

#include "platform/input.h"

namespace platform {

struct ButtonStep {
  DWORD flag;
  std::uint32_t button;
  bool down;
};

inline constexpr ButtonStep kButtonSteps[] = {
    {MOUSEEVENTF_LEFTDOWN, BTN_LEFT, true},
    {MOUSEEVENTF_LEFTUP, BTN_LEFT, false},
    {MOUSEEVENTF_RIGHTDOWN, BTN_RIGHT, true},
    {MOUSEEVENTF_RIGHTUP, BTN_RIGHT, false},
};

}  // namespace platform
