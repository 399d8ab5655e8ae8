// Calls that other threads carry to the window thread. A worker waits for its call to be run; the
// window thread runs them from its event loop, and also while it waits for a worker to end, so
// the two never wait for each other. Any thread.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/thread.h"

class WindowThreadQueue {
 public:
  static WindowThreadQueue& Get();

  // From a thread other than the window thread: runs fn there and returns when it has run.
  void Call(const std::function<void()>& fn);
  // Window thread: runs every call waiting now.
  void Drain();
  // Window thread: returns once thread has ended, running the calls it carries meanwhile.
  void WaitFor(platform::ThreadHandle& thread);

 private:
  struct Pending {
    const std::function<void()>* fn;
    bool done = false;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Pending*> calls_;
};
