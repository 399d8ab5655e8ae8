// How every synthetic event is encoded: the packets, their flags and the pixel-to-absolute
// scaling. Worker thread (reads only the screen size).
#pragma once
#include "platform/input.h"
#include "storage/action_record.h"

enum class Axis { X, Y };

// A screen coordinate in pixels to the 0..65535 absolute scale of the primary monitor, unclamped.
// The screen size is read at every call. Signed and unsigned coordinates differ: an unsigned one
// with its top bit set is the large number it is.
LONG ScaleToAbsolute(std::int32_t coordinate, Axis axis);
LONG ScaleToAbsolute(std::uint32_t coordinate, Axis axis);

// Whole-click flags of the repeat loop: 0 left, anything else right.
constexpr DWORD kRepeatLeftClick = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
constexpr DWORD kRepeatRightClick = MOUSEEVENTF_MOVE | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;
DWORD RepeatClickFlags(int button);

// Whole-click flags of a sequence entry: 513 left, 516 right, anything else a move only.
DWORD SequenceClickFlags(std::uint32_t message);

// One recorded event as the packet that replays it (key or half-click mouse packet).
INPUT RecordingPacket(const ActionRecord& record);

// A mouse packet at already scaled coordinates.
INPUT MousePacket(DWORD flags, LONG dx, LONG dy);

// Hands one packet to the desktop; its result is not examined.
void SendPacket(const INPUT& packet);
