// Absolute deadlines on a grid of equal ticks, for the loops that must not drift, with the one rule
// every loop follows when it falls behind. Worker thread.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/thread_timing.h"

class TickGrid {
 public:
  explicit TickGrid(platform::MonoTime tick) : tick_(tick) {}

  // Puts the grid's first point at now.
  void Start();
  bool Started() const { return started_; }

  // Waits for the next grid point and returns the number of ticks dropped on the way (0 when on
  // time). A loop that wakes late by less than one tick (slow work or a sleep that overran) goes on
  // at once and keeps its grid, so that short delays are caught up; one late by a tick or more
  // goes on at once for the latest point it missed, drops the ones before it, and goes on from the
  // grid point after now.
  std::uint64_t WaitNext();

 private:
  platform::MonoTime tick_;
  platform::MonoTime deadline_{0};
  bool started_ = false;
};
