// One recorded event or sequence entry: six 32-bit fields, 24 bytes, the image stored in action files.
#pragma once
#include <cstdint>

struct ActionRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t time = 0;
  std::uint32_t message = 0;
  std::int32_t delayOnly = 0;
  std::uint32_t repeat = 1;
  friend bool operator==(const ActionRecord&, const ActionRecord&) = default;
};
static_assert(sizeof(ActionRecord) == 24);

// What the action file holds.
enum FileKind : int { kFileNone = -1, kFileRecording = 2, kFileSequence = 3 };
