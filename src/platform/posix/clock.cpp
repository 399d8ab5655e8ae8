// The tick counter and sleeps on CLOCK_MONOTONIC, which wall-clock changes never move.
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"

namespace {

timespec MonotonicTimespec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

}  // namespace

DWORD GetTickCount() {
  const timespec ts = MonotonicTimespec();
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

void Sleep(DWORD dwMilliseconds) {
  timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short; carry on with what is left.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace platform {

MonoTime MonotonicNow() {
  const timespec ts = MonotonicTimespec();
  return MonoTime(static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

void SleepUntil(MonoTime deadline) {
  const std::int64_t us = deadline.count();
  if (us <= 0) return;
  // An absolute deadline on the same clock: time spent before or between sleeps never adds up, and a
  // signal's interruption simply sleeps again to the same point.
  const timespec at{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace platform
