// SendInput's loop, which every backend shares: the packets in order, each by its kind, until one
// cannot be sent; the count of those that went.
#pragma once
#include "platform/input.h"

namespace platform {

template <class MouseFn, class KeyFn>
UINT SendEach(UINT cInputs, const INPUT* pInputs, MouseFn&& mouse, KeyFn&& key) {
  UINT sent = 0;
  for (; sent < cInputs; ++sent) {
    const INPUT& packet = pInputs[sent];
    bool ok = false;
    if (packet.type == INPUT_MOUSE) {
      ok = mouse(packet.mi);
    } else if (packet.type == INPUT_KEYBOARD) {
      ok = key(packet.ki);
    }
    if (!ok) break;
  }
  return sent;
}

}  // namespace platform
