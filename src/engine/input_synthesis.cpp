/*
 * Builds mouse and keyboard packets from recorded actions and click settings, then sends them one
 * at a time. Pixel positions are first scaled to the 0 to 65535 range of absolute mouse input,
 * using the screen size read at each call.
 */
#include "engine/input_synthesis.h"

#include <cmath>
#include <limits>

#include "engine/send_trace.h"

namespace {
constexpr UINT kKeyDown = 256;
constexpr UINT kKeyUp = 257;
constexpr UINT kLeftDown = 513;
constexpr UINT kLeftUp = 514;
constexpr UINT kRightDown = 516;
constexpr UINT kRightUp = 517;

LONG Scale(double coordinate, Axis axis) {
  const int extent = GetSystemMetrics(axis == Axis::X ? SM_CXSCREEN : SM_CYSCREEN);
  // The factor is rounded on its own before the multiplication; the last unit depends on it.
  const double factor = 65535.0 / static_cast<double>(extent - 1);
  // On a screen 1920 wide, 960 becomes 65535 / 1919 * 960 = 32784.58, cut to 32784.
  const double p = factor * coordinate;
  // Converting an out-of-range double to an integer is undefined, so such results become the
  // lowest LONG. An extent of 1 divides by zero and also ends here.
  if (!std::isfinite(p) || p >= 2147483648.0 || p <= -2147483649.0) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(p);  // toward zero
}
}  // namespace

LONG ScaleToAbsolute(std::int32_t coordinate, Axis axis) { return Scale(static_cast<double>(coordinate), axis); }

// Kept apart from the signed overload because the same bits scale differently: at width 1920, -1
// gives -34, while 4294967295 exceeds the range and gives the lowest LONG.
LONG ScaleToAbsolute(std::uint32_t coordinate, Axis axis) { return Scale(static_cast<double>(coordinate), axis); }

DWORD RepeatClickFlags(int button) { return button == 0 ? kRepeatLeftClick : kRepeatRightClick; }

// Only button-down messages click; any other, even a button-up such as 514, just moves the
// pointer.
DWORD SequenceClickFlags(std::uint32_t message) {
  switch (message) {
    case kLeftDown:
      return kRepeatLeftClick;
    case kRightDown:
      return kRepeatRightClick;
    default:
      return MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
}

INPUT MousePacket(DWORD flags, LONG dx, LONG dy) {
  INPUT packet;
  packet.type = INPUT_MOUSE;
  packet.mi.dx = dx;
  packet.mi.dy = dy;
  packet.mi.dwFlags = flags;
  return packet;
}

INPUT RecordingPacket(const ActionRecord& record) {
  if (record.message == kKeyDown || record.message == kKeyUp) {
    INPUT packet;
    packet.type = INPUT_KEYBOARD;
    // For key records x holds the virtual key, not a position, and only its low 16 bits are used.
    packet.ki.wVk = static_cast<WORD>(record.x & 0xFFFF);
    packet.ki.dwFlags = record.message == kKeyUp ? KEYEVENTF_KEYUP : 0;
    return packet;
  }
  DWORD button = MOUSEEVENTF_RIGHTDOWN;  // what any unlisted message replays as
  if (record.message == kLeftDown) button = MOUSEEVENTF_LEFTDOWN;
  else if (record.message == kLeftUp) button = MOUSEEVENTF_LEFTUP;
  else if (record.message == kRightUp) button = MOUSEEVENTF_RIGHTUP;
  const LONG dx = ScaleToAbsolute(record.x, Axis::X);
  const LONG dy = ScaleToAbsolute(record.y, Axis::Y);
  // Move and button share one packet, so no other input can come between them.
  return MousePacket(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button, dx, dy);
}

// The packet is handed to the trace after sending, whatever SendInput returned.
void SendPacket(const INPUT& packet) {
  SendInput(1, &packet, sizeof(INPUT));
  send_trace::Record(packet);
}
