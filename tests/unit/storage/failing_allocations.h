// Allocations that fail on purpose, for the tests of what running out of memory leaves behind. This
// test binary replaces the global operator new: while armed, the nth allocation of at least
// minBytes throws std::bad_alloc, and with `persistent` every large one after it too (memory that
// stays exhausted). Smaller allocations go on as usual.
#pragma once
#include <cstddef>

namespace failing_allocations {
void Arm(std::size_t minBytes, int nth, bool persistent);
// Returns how many large allocations were asked for while armed.
int Disarm();
}  // namespace failing_allocations
