// Scheduling of the timing workers (repeat clicking, playback) for the time of a run: the best the
// system grants, so that a worker woken on time does not wait for a processor behind other work,
// and the finest timer slack, so that its sleeps do not end late. A worker never spins: it still
// sleeps to absolute deadlines, and the process limits the processor time a real-time thread may
// take without sleeping.
#pragma once

namespace platform {

// What a worker got, best first. Names as printed: "SCHED_RR", "SCHED_RR (RealtimeKit)",
// "nice (RealtimeKit)", "nice", "SCHED_OTHER".
enum class Scheduling { Realtime, RealtimeKit, RealtimeKitHighPriority, LowerNice, Normal };
const char* SchedulingName(Scheduling scheduling);

// Worker thread, at the start of a run: names the calling thread (at most 15 characters), asks
// for real-time scheduling by each way in turn until one grants it, and sets the timer slack to the
// minimum. Silent when nothing is granted. Returns what it got.
Scheduling BeginTimedRun(const char* threadName);
// The same thread, when the run ends: normal scheduling again, as before BeginTimedRun.
void EndTimedRun();

// Worker thread, after each sleep: once another thread has dropped this one to normal
// scheduling, sets the timer slack to the minimum again (only a thread itself may). Cheap.
void KeepTimerSlack();

// Once, at the start of the process: the limit of processor time a real-time thread may use
// without sleeping, past which the kernel sends SIGXCPU (and later SIGKILL).
void LimitRealtimeRuntime();

// Any thread (the window thread, when SIGXCPU arrives): every worker that runs real-time drops
// back to normal scheduling, and its run goes on. The limit is armed again.
void DropRealtime();

// A run's scheduling, from its start to its end however it ends (a return, an exception).
class TimedRun {
 public:
  explicit TimedRun(const char* threadName) : got_(BeginTimedRun(threadName)) {}
  ~TimedRun() { EndTimedRun(); }
  TimedRun(const TimedRun&) = delete;
  TimedRun& operator=(const TimedRun&) = delete;
  Scheduling Got() const { return got_; }

 private:
  Scheduling got_;
};

}  // namespace platform
