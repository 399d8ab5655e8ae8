#include "engine/tick_grid.h"

void TickGrid::Start() {
  deadline_ = platform::MonotonicNow();
  started_ = true;
}

std::uint64_t TickGrid::WaitNext() {
  deadline_ += tick_;
  platform::SleepUntil(deadline_);
  platform::KeepTimerSlack();
  // Lateness is read after the sleep, so that a sleep that overran counts as well as slow work.
  const platform::MonoTime late = platform::MonotonicNow() - deadline_;
  if (late < tick_) return 0;
  const auto dropped = static_cast<std::uint64_t>(late / tick_);
  deadline_ += static_cast<platform::MonoTime::rep>(dropped) * tick_;
  return dropped;
}
