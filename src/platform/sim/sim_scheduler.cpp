#include "platform/sim/sim_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::sim {
namespace {
// A thread stuck outside its sleeps may hold the window lock: no test can go on, so say so and stop.
[[noreturn]] void AbortStuck() {
  std::fprintf(stderr, "simulated scheduler: a thread neither slept nor ended within 20 s (stuck?)\n");
  std::abort();
}
}  // namespace
namespace {
// A thread that neither sleeps nor ends within this much real time is stuck: report, don't hang.
constexpr auto kWallGuard = std::chrono::seconds(20);
}  // namespace

Scheduler& Scheduler::Get() {
  static Scheduler instance;
  return instance;
}

void Scheduler::Reset(DWORD tickAtStart) {
  std::unique_lock lock(mu_);
  if (live_ != 0) {
    lock.unlock();
    ReportFailure("threads of an earlier test are still running");
    lock.lock();
  }
  now_ = MonoTime(0);
  tickAtStart_ = tickAtStart;
}

MonoTime Scheduler::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

DWORD Scheduler::TickCount() const {
  std::lock_guard lock(mu_);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_).count();
  return static_cast<DWORD>(tickAtStart_ + static_cast<DWORD>(ms));
}

void Scheduler::EnterWindowThread() {
  windowLock_.lock();
  windowThread_ = std::this_thread::get_id();
  windowHeld_ = true;
}

void Scheduler::LeaveWindowThread() {
  windowHeld_ = false;
  windowThread_ = std::thread::id{};
  windowLock_.unlock();
}

bool Scheduler::HoldsWindowThread() const {
  return windowHeld_ && windowThread_ == std::this_thread::get_id();
}

void Scheduler::RunOnWindowThread(const std::function<void()>& fn) {
  if (HoldsWindowThread()) {
    fn();
    return;
  }
  // While it runs the carried call, this thread is the window thread, as on a real desktop: a
  // nested call into the windows runs at once instead of waiting for the lock it holds.
  EnterWindowThread();
  struct Leave {
    Scheduler& s;
    ~Leave() { s.LeaveWindowThread(); }
  } leave{*this};
  RunPosted();  // what this thread posted earlier runs first, as on a real queue
  fn();
}

void Scheduler::PostToWindowThread(std::function<void()> fn) {
  std::lock_guard lock(postMu_);
  posted_.push_back(std::move(fn));
}

void Scheduler::RunPostedAsWindowThread() {
  {
    std::lock_guard lock(postMu_);
    if (posted_.empty()) return;
  }
  EnterWindowThread();
  RunPosted();
  LeaveWindowThread();
}

void Scheduler::RunPosted() {
  // One at a time, as the real queue runs them: a call that waits inside runs the ones after it.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postMu_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
  }
}

void Scheduler::SetFailureHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mu_);
  failure_ = std::move(handler);
}

void Scheduler::ReportFailure(const std::string& what) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    handler = failure_;
  }
  if (handler) {
    handler(what);
    return;
  }
  std::fprintf(stderr, "simulated scheduler: %s\n", what.c_str());
  std::abort();
}

bool Scheduler::WaitQuiescent(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!cv_.wait_for(lock, kWallGuard, [this] { return pending_.size() + sleeping_ >= live_; })) return false;
    if (pending_.empty()) return true;
    // Threads not yet running are let go now: the window thread is yielding.
    for (bool* mayRun : pending_) *mayRun = true;
    pending_.clear();
    cv_.notify_all();
  }
}

void Scheduler::ReleaseDue(std::unique_lock<std::mutex>&) {
  for (auto it = sleepers_.begin(); it != sleepers_.end();) {
    if ((*it)->wake <= now_) {
      (*it)->released = true;
      --sleeping_;
      it = sleepers_.erase(it);
    } else {
      ++it;
    }
  }
  cv_.notify_all();
}

void Scheduler::AdvanceUntil(const std::function<bool()>& pred, MonoTime maxTime) {
  const bool held = HoldsWindowThread();
  if (held) LeaveWindowThread();
  std::string failure;
  {
    std::unique_lock lock(mu_);
    const MonoTime limit = now_ + maxTime;
    for (;;) {
      if (!WaitQuiescent(lock)) AbortStuck();
      lock.unlock();
      if (held) RunPostedAsWindowThread();
      const bool done = pred();
      lock.lock();
      if (done) break;
      MonoTime earliest = MonoTime::max();
      for (Sleeper* s : sleepers_) earliest = std::min(earliest, s->wake);
      if (earliest == MonoTime::max()) {
        failure = "condition can never hold: no thread is left to act";
        break;
      }
      if (earliest > limit) {
        now_ = limit;
        failure = "condition not met within the time allowed";
        break;
      }
      now_ = std::max(now_, earliest);
      ReleaseDue(lock);
    }
  }
  if (held) EnterWindowThread();
  if (!failure.empty()) ReportFailure(failure);
}

void Scheduler::Advance(MonoTime d) {
  const bool held = HoldsWindowThread();
  if (held) LeaveWindowThread();
  {
    std::unique_lock lock(mu_);
    const MonoTime target = now_ + d;
    for (;;) {
      if (!WaitQuiescent(lock)) AbortStuck();
      if (held) {
        lock.unlock();
        RunPostedAsWindowThread();
        lock.lock();
        // A posted call may have started or woken a thread.
        if (!WaitQuiescent(lock)) AbortStuck();
      }
      MonoTime earliest = MonoTime::max();
      for (Sleeper* s : sleepers_) earliest = std::min(earliest, s->wake);
      if (earliest > target) break;
      now_ = std::max(now_, earliest);
      ReleaseDue(lock);
    }
    now_ = target;
  }
  if (held) EnterWindowThread();
}

std::size_t Scheduler::LiveThreads() const {
  std::lock_guard lock(mu_);
  return live_;
}

void Scheduler::SleepUntil(MonoTime deadline) {
  if (HoldsWindowThread()) {
    // The window thread never sleeps in these tests: time would stand still.
    ReportFailure("the window thread called a sleep");
    return;
  }
  std::unique_lock lock(mu_);
  if (deadline <= now_) return;
  Sleeper self{deadline};
  sleepers_.push_back(&self);
  ++sleeping_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return self.released; });
}

namespace {
class SimThread final : public ThreadHandle {
 public:
  std::thread thread;
  bool mayRun = false;  // guarded by the scheduler's mutex
  std::atomic<bool> finished{false};
  bool Finished() const override { return finished.load(); }
  void Join() override {
    if (thread.joinable()) thread.join();
  }
  std::thread::id Id() const override { return thread.get_id(); }
  ~SimThread() override { Join(); }
};
}  // namespace

std::unique_ptr<ThreadHandle> Scheduler::Start(std::function<void()> body) {
  auto handle = std::make_unique<SimThread>();
  {
    std::lock_guard lock(mu_);
    ++live_;
  }
  SimThread* raw = handle.get();
  raw->thread = std::thread([this, raw, body = std::move(body)] {
    {
      // A new thread waits until the window thread yields, so that what the test does right
      // after starting it never races with it.
      std::unique_lock lock(mu_);
      pending_.push_back(&raw->mayRun);
      cv_.notify_all();
      cv_.wait(lock, [raw] { return raw->mayRun; });
    }
    body();
    std::lock_guard lock(mu_);
    raw->finished = true;
    --live_;
    cv_.notify_all();
  });
  return handle;
}

}  // namespace platform::sim
