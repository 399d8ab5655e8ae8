/*
 * Checks the simulated clock and the order in which it wakes sleeping threads. AdvanceMs moves the
 * time here, so the expected wake times are exact.
 */
#include "platform/sim/sim_scheduler.h"

#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "support/sim_test.h"

namespace {
using std::chrono::milliseconds;

class SimSchedulerTest : public SimTest {};

TEST_F(SimSchedulerTest, ThreadsWakeExactlyAtTheirDeadlinesInTimeOrder) {
  std::vector<std::pair<int, platform::MonoTime>> wakes;
  std::mutex mu;
  auto a = platform::StartThread([&] {
    for (int i = 0; i < 3; ++i) {
      Sleep(10);
      std::lock_guard lock(mu);
      wakes.emplace_back(1, platform::MonotonicNow());
    }
  });
  auto b = platform::StartThread([&] {
    platform::SleepUntil(milliseconds(15));
    std::lock_guard lock(mu);
    wakes.emplace_back(2, platform::MonotonicNow());
  });
  // One thread sleeps 10 ms three times, the other until 15, so this single step has to stop at
  // 10, 15, 20 and 30 before it ends at 100.
  scheduler().AdvanceMs(100);
  a->Join();
  b->Join();
  const std::vector<std::pair<int, platform::MonoTime>> expected = {
      {1, milliseconds(10)}, {2, milliseconds(15)}, {1, milliseconds(20)}, {1, milliseconds(30)}};
  EXPECT_EQ(wakes, expected);
  EXPECT_EQ(scheduler().Now(), milliseconds(100));
}

TEST_F(SimSchedulerTest, TickCountWrapsAt32Bits) {
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
  scheduler().Reset(0xFFFFFFF0u);
  scheduler().AdvanceMs(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
}

}  // namespace
