// The real calls behind the timing workers' scheduling (Linux): sched_setscheduler, RealtimeKit,
// setpriority, PR_SET_TIMERSLACK, RLIMIT_RTTIME.
#pragma once
#include <sys/resource.h>

#include "platform/thread_timing.h"

namespace platform::posix {

// The RLIMIT_RTTIME the process sets, in microseconds. RealtimeKit reads the hard limit from
// /proc/<pid>/limits and grants only when it is at most 200 ms. The kernel sends SIGKILL at the
// hard limit and SIGXCPU at the soft one (checking the hard limit first), so the soft limit is set
// well below the hard one: a thread that runs away gets SIGXCPU, and the window thread has the
// rest of the way to the hard limit to drop it back before the kernel kills the program.
constexpr rlim_t kRealtimeRuntimeHardUs = 200'000;
constexpr rlim_t kRealtimeRuntimeSoftUs = 100'000;

// The limits set from the ones the process had: never raised.
rlimit RealtimeRuntimeLimit(const rlimit& before);

}  // namespace platform::posix
