// Time: the millisecond tick counter, relative sleeps, and a monotonic clock with absolute-deadline sleeps
// for loops that must not drift. Any thread.
#pragma once
#include <chrono>

#include "platform/types.h"

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();

// Suspends the calling thread for at least dwMilliseconds.
void Sleep(DWORD dwMilliseconds);

namespace platform {

using MonoTime = std::chrono::microseconds;

// Monotonic time since an arbitrary start; never goes back.
MonoTime MonotonicNow();

// Suspends the calling thread until MonotonicNow() >= deadline (returns at once when it already is).
void SleepUntil(MonoTime deadline);

}  // namespace platform
