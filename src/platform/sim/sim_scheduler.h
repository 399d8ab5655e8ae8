// Virtual time and thread scheduling for tests.
//
// The test's own thread plays the window thread: it holds the window lock while test code runs.
// Threads started through platform::StartThread run freely until they sleep; virtual time moves
// only inside Advance (and the joins built on it), and only when every such thread is asleep, so
// the time stamp of every event is exact and independent of the host's speed.
// Calls from a worker that must run "on the window thread" take the window lock instead; calls
// posted to the window thread run, in order, when it next lets time pass (or before the next call
// a worker carries there).
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace platform::sim {

class Scheduler {
 public:
  static Scheduler& Get();

  // Starts a fresh virtual timeline at 0 and sets what GetTickCount reads at that moment.
  // Fails when threads of a previous test are still alive.
  void Reset(DWORD tickAtStart = 0);

  MonoTime Now() const;
  DWORD TickCount() const;

  // Called by the test thread around its body (fixtures do this).
  void EnterWindowThread();
  void LeaveWindowThread();
  bool HoldsWindowThread() const;

  // Runs fn serialised with the window thread's own work (a worker's call into the windows).
  void RunOnWindowThread(const std::function<void()>& fn);
  // Queues fn for the window thread without waiting for it.
  void PostToWindowThread(std::function<void()> fn);

  // Moves virtual time forward by d, letting every thread run whatever falls due on the way.
  void Advance(MonoTime d);
  void AdvanceMs(long long ms) { Advance(std::chrono::milliseconds(ms)); }
  // Lets the threads run until all sleep, without moving time.
  void Settle() { Advance(MonoTime(0)); }
  // Advances until pred() holds (checked whenever all threads sleep); fails after maxTime.
  void AdvanceUntil(const std::function<bool()>& pred, MonoTime maxTime);

  std::size_t LiveThreads() const;

  // What a scheduling fault reports (a test installs a gtest failure); by default it aborts.
  void SetFailureHandler(std::function<void(const std::string&)> handler);
  void ReportFailure(const std::string& what);

  // Backend entry points.
  void SleepUntil(MonoTime deadline);
  std::unique_ptr<ThreadHandle> Start(std::function<void()> body);

 private:
  struct Sleeper {
    MonoTime wake;
    bool released = false;
  };
  // With mu_ held: waits until every live thread sleeps (false after a wall-clock guard expired).
  bool WaitQuiescent(std::unique_lock<std::mutex>& lock);
  void ReleaseDue(std::unique_lock<std::mutex>& lock);
  // With the window lock held and mu_ not: runs every posted call, including those they post.
  void RunPosted();
  // Takes the window lock for the posted calls, if there are any.
  void RunPostedAsWindowThread();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  MonoTime now_{0};
  DWORD tickAtStart_ = 0;
  std::size_t live_ = 0;
  std::size_t sleeping_ = 0;
  std::vector<Sleeper*> sleepers_;
  std::vector<bool*> pending_;  // started threads waiting for the window thread to yield

  std::mutex windowLock_;
  // Read by every thread to know whether it is the window thread.
  std::atomic<std::thread::id> windowThread_{};
  std::atomic<bool> windowHeld_{false};

  std::function<void(const std::string&)> failure_;

  std::mutex postMu_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace platform::sim
