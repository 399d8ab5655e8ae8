// Calls that other threads carry to the window thread. A worker waits for a call it carries and
// returns at once from one it posts; the window thread runs them in order from its event loop, and
// also while it waits for a worker to end, so the two never wait for each other.
// The queue does not know the event loop: it is given a poster that asks the loop to call Drain
// soon (Qt's queued invocation in the program), so that its locking can be checked on its own.
// Any thread, except where a member says otherwise.
#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"

class WindowThreadQueue {
 public:
  // Called after each call is queued, from the queuing thread.
  using Poster = std::function<void()>;
  // Window thread: shows what a queued call threw, once its caller has been let go.
  using ErrorReporter = std::function<void(std::exception_ptr)>;
  explicit WindowThreadQueue(Poster poster, ErrorReporter reportError = {});
  WindowThreadQueue(const WindowThreadQueue&) = delete;
  WindowThreadQueue& operator=(const WindowThreadQueue&) = delete;

  // From a thread other than the window thread: runs fn there and returns when it has run.
  void Call(const std::function<void()>& fn);
  // Runs fn on the window thread after what is queued already; never waits.
  void Post(std::function<void()> fn);
  // Window thread: runs every call queued now and those they queue.
  void Drain();
  // Window thread: returns once thread has ended, running the calls queued meanwhile. Waiting from
  // inside a call that thread carried here would never end: that stops the program with a message.
  void WaitFor(platform::ThreadHandle& thread);

 private:
  struct Item {
    std::function<void()> owned;                       // a posted call
    const std::function<void()>* carried = nullptr;    // a call whose caller waits
    bool* done = nullptr;
    std::thread::id from;
  };
  void Run(Item& item);

  Poster poster_;
  ErrorReporter reportError_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  std::vector<std::thread::id> running_;  // the threads whose calls run now, innermost last
};
