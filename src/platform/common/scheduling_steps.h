// The order in which a timing worker asks for its scheduling, apart from the calls that ask, so
// that every backend follows the same order and the tests can replace the calls.
#pragma once
#include "platform/thread_timing.h"

namespace platform {

// The calling thread's requests; each returns true when granted.
class SchedulingCalls {
 public:
  virtual ~SchedulingCalls() = default;
  // SCHED_RR | SCHED_RESET_ON_FORK at priority 1, by the process's own right (RLIMIT_RTPRIO or
  // CAP_SYS_NICE).
  virtual bool SetRealtime() = 0;
  // The same through RealtimeKit's MakeThreadRealtime.
  virtual bool RealtimeKitRealtime() = 0;
  // A negative nice value through RealtimeKit's MakeThreadHighPriority.
  virtual bool RealtimeKitHighPriority() = 0;
  // A negative nice value as far as RLIMIT_NICE allows.
  virtual bool LowerNice() = 0;
  // Back from what `from` granted: SCHED_OTHER (keeping SCHED_RESET_ON_FORK, which an
  // unprivileged thread may not clear) and the nice value the thread had.
  virtual void SetNormal(Scheduling from) = 0;
  // The least timer slack; the kernel resets it with every change of policy.
  virtual void MinimalTimerSlack() = 0;
};

// Each step in turn until one grants; then the timer slack.
Scheduling AskForScheduling(SchedulingCalls& calls);
// Normal scheduling again after `got`, then the timer slack.
void RestoreScheduling(SchedulingCalls& calls, Scheduling got);

}  // namespace platform
