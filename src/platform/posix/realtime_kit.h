// RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus): the daemon that grants real-time
// scheduling to a thread of an unprivileged process of the active session, as PipeWire and
// PulseAudio ask it. Any thread; each call opens its own connection and waits for the answer.
#pragma once
#include <sys/types.h>

namespace platform::posix {

enum class KitAnswer { Granted, Refused, Absent };

// SCHED_RR | SCHED_RESET_ON_FORK at `priority` for thread `tid` of this process.
KitAnswer MakeThreadRealtime(pid_t tid, unsigned priority);
// The nice value `nice` (negative) for thread `tid` of this process.
KitAnswer MakeThreadHighPriority(pid_t tid, int nice);

}  // namespace platform::posix
