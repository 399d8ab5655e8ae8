// Threads of the program's own: started here so that every backend knows them (the simulated
// backend schedules them on its virtual clock). Start and join from any thread.
#pragma once
#include <functional>
#include <memory>
#include <thread>

namespace platform {

class ThreadHandle {
 public:
  virtual ~ThreadHandle() = default;
  // True once the body has returned.
  virtual bool Finished() const = 0;
  // Blocks until the body has returned. Must not be called from the thread itself.
  virtual void Join() = 0;
  // The thread's identity, to tell a call made on (or for) it.
  virtual std::thread::id Id() const = 0;
};

// Runs body on a new thread at once.
std::unique_ptr<ThreadHandle> StartThread(std::function<void()> body);

}  // namespace platform
