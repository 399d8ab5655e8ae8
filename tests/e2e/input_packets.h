// The packets the backends' tests send: a mouse packet with its flags and coordinates, a key by its
// virtual key.
#pragma once
#include "platform/input.h"

namespace tapora::e2e {

inline INPUT Mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  return in;
}

inline INPUT Key(WORD vk, bool up = false) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

}  // namespace tapora::e2e
