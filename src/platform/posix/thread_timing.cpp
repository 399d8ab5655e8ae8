/*
 * Raises the calling worker's scheduling for one run and puts it back afterwards. BeginTimedRun
 * creates the thread's PosixCalls, hands it to AskForScheduling and lists the worker in g_realtime
 * if it became real-time; EndTimedRun undoes this on the same thread. DropRealtime can act from
 * another thread: it takes the listed workers off real-time and flags them, and each worker
 * answers its flag in KeepTimerSlack. LimitRealtimeRuntime records the soft limit that
 * DropRealtime sets again.
 */
#include "platform/posix/thread_timing.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/common/scheduling_steps.h"
#include "platform/posix/realtime_kit.h"

namespace platform {
namespace posix {
namespace {

constexpr int kRealtimePriority = 1;
// The nice value a worker asks for when real-time is not granted. RealtimeKit grants down to -15.
constexpr int kHigherPriorityNice = -10;

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// A worker that runs real-time, as another thread may drop it.
struct RealtimeWorker {
  pid_t tid;
  std::atomic<bool> dropped{false};
};

std::mutex g_realtimeMu;
std::vector<RealtimeWorker*> g_realtime;
// Stays RLIM_INFINITY until LimitRealtimeRuntime succeeds, which tells DropRealtime that there is
// no limit to put back.
std::atomic<rlim_t> g_softLimit{RLIM_INFINITY};

bool SetPolicy(pid_t tid, int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  // The flag keeps children from inheriting real-time. It is passed for SCHED_OTHER too, since an
  // unprivileged thread may not clear it once set.
  return sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &param) == 0;
}

class PosixCalls final : public SchedulingCalls {
 public:
  PosixCalls() : tid_(ThisThread()) {
    // -1 is a valid nice value, so only errno tells a failure apart, and it must be cleared first.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
    niceBefore_ = errno == 0 ? nice : 0;
  }

  bool SetRealtime() override { return SetPolicy(0, SCHED_RR, kRealtimePriority); }

  bool RealtimeKitRealtime() override {
    const KitAnswer answer = MakeThreadRealtime(tid_, kRealtimePriority);
    kitAbsent_ = answer == KitAnswer::Absent;
    return answer == KitAnswer::Granted;
  }

  bool RealtimeKitHighPriority() override {
    // A thread already at -12, say, would be made worse by asking for -10.
    if (kitAbsent_ || niceBefore_ <= kHigherPriorityNice) return false;
    return MakeThreadHighPriority(tid_, kHigherPriorityNice) == KitAnswer::Granted;
  }

  bool LowerNice() override {
    // RLIMIT_NICE r lets a thread go down to the nice value 20 - r.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    // The cap also keeps RLIM_INFINITY from overflowing the cast. A limit of 25 gives target -5,
    // 40 gives -10 rather than -20, and 0 gives 20, which is refused below.
    const rlim_t r = std::min<rlim_t>(limit.rlim_cur, 40);
    const int target = std::max(kHigherPriorityNice, 20 - static_cast<int>(r));
    if (target >= niceBefore_) return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), target) == 0;
  }

  void SetNormal(Scheduling from) override {
    if (from == Scheduling::Realtime || from == Scheduling::RealtimeKit) {
      SetPolicy(0, SCHED_OTHER, 0);
    } else {
      setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), niceBefore_);
    }
  }

  void MinimalTimerSlack() override { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

 private:
  pid_t tid_;
  int niceBefore_ = 0;
  bool kitAbsent_ = false;
};

// The calling worker's run.
struct ThreadRun {
  std::optional<PosixCalls> calls;
  Scheduling got = Scheduling::Normal;
  RealtimeWorker worker;
};
// g_realtime points into this storage, so a listed worker must be taken off the list before its
// thread ends.
thread_local ThreadRun t_run;

void Unregister(RealtimeWorker* worker) {
  std::lock_guard lock(g_realtimeMu);
  std::erase(g_realtime, worker);
}

}  // namespace

// Each value is a minimum with the one in force, so a limit is only ever lowered. A resulting hard
// limit of 200000 leaves a soft one of at most 100000.
rlimit RealtimeRuntimeLimit(const rlimit& before) {
  rlimit after = before;
  after.rlim_max = std::min(before.rlim_max, kRealtimeRuntimeHardUs);
  // Below the hard limit, or SIGKILL would come without SIGXCPU first.
  after.rlim_cur = std::min({before.rlim_cur, kRealtimeRuntimeSoftUs, after.rlim_max / 2});
  return after;
}

}  // namespace posix

Scheduling BeginTimedRun(const char* threadName) {
  pthread_setname_np(pthread_self(), threadName);
  posix::ThreadRun& run = posix::t_run;
  // An unfinished run is ended first; otherwise the new PosixCalls would record the raised nice
  // value as the one to return to.
  if (run.calls) EndTimedRun();
  run.worker.tid = posix::ThisThread();
  run.worker.dropped = false;
  run.got = AskForScheduling(run.calls.emplace());
  if (run.got == Scheduling::Realtime || run.got == Scheduling::RealtimeKit) {
    std::lock_guard lock(posix::g_realtimeMu);
    posix::g_realtime.push_back(&run.worker);
  }
  return run.got;
}

void EndTimedRun() {
  posix::ThreadRun& run = posix::t_run;
  if (!run.calls) return;
  // Unlisting comes first, so that DropRealtime cannot change the policy of a worker whose run is
  // over.
  posix::Unregister(&run.worker);
  RestoreScheduling(*run.calls, run.got);
  run.calls.reset();
}

void KeepTimerSlack() {
  posix::ThreadRun& run = posix::t_run;
  // prctl reaches only the calling thread, hence the flag; exchange clears it, so one drop costs
  // one call.
  if (run.calls && run.worker.dropped.exchange(false, std::memory_order_relaxed)) run.calls->MinimalTimerSlack();
}

void LimitRealtimeRuntime() {
  rlimit before{};
  if (getrlimit(RLIMIT_RTTIME, &before) != 0) return;
  const rlimit after = posix::RealtimeRuntimeLimit(before);
  if (setrlimit(RLIMIT_RTTIME, &after) == 0) posix::g_softLimit = after.rlim_cur;
}

void DropRealtime() {
  {
    // Held throughout, so that no listed worker can finish its run while its tid is in use here.
    std::lock_guard lock(posix::g_realtimeMu);
    for (posix::RealtimeWorker* worker : posix::g_realtime) {
      posix::SetPolicy(worker->tid, SCHED_OTHER, 0);
      worker->dropped = true;
    }
    posix::g_realtime.clear();
  }
  // The kernel moved the soft limit a second on when it sent SIGXCPU; without this, the next
  // runaway would meet the hard limit (SIGKILL) first.
  rlimit limit{};
  const rlim_t soft = posix::g_softLimit;
  if (soft != RLIM_INFINITY && getrlimit(RLIMIT_RTTIME, &limit) == 0) {
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_RTTIME, &limit);
  }
}

}  // namespace platform
