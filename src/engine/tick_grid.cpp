#include "engine/tick_grid.h"

void TickGrid::Start() {
  deadline_ = platform::MonotonicNow();
  started_ = true;
}

std::uint64_t TickGrid::WaitNext() {
  deadline_ += tick_;
  const platform::MonoTime now = platform::MonotonicNow();
  if (now < deadline_) {
    platform::SleepUntil(deadline_);
    return 0;
  }
  const auto dropped = static_cast<std::uint64_t>((now - deadline_) / tick_);
  deadline_ += static_cast<platform::MonoTime::rep>(dropped) * tick_;
  return dropped;
}
