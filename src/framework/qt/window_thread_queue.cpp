#include "framework/qt/window_thread_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "framework/exception.h"

WindowThreadQueue& WindowThreadQueue::Get() {
  static WindowThreadQueue queue;
  return queue;
}

void WindowThreadQueue::Call(const std::function<void()>& fn) {
  Pending call{&fn};
  {
    std::lock_guard lock(mu_);
    calls_.push_back(&call);
  }
  cv_.notify_all();
  // Wakes the event loop; a window thread that waits for a worker sees the call through cv_.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { WindowThreadQueue::Get().Drain(); },
                            Qt::QueuedConnection);
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return call.done; });
}

void WindowThreadQueue::Drain() {
  std::unique_lock lock(mu_);
  while (!calls_.empty()) {
    Pending* call = calls_.front();
    calls_.pop_front();
    lock.unlock();
    // A call that throws still ends its caller's wait; the error is shown here, once the caller
    // has been let go.
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    call->done = true;
    cv_.notify_all();
    if (error) {
      lock.unlock();
      framework::ReportException(error);
      lock.lock();
    }
  }
}

void WindowThreadQueue::WaitFor(platform::ThreadHandle& thread) {
  while (!thread.Finished()) {
    Drain();
    std::unique_lock lock(mu_);
    // The worker ends within one slice; a short bounded wait also notices its end.
    cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !calls_.empty(); });
  }
  Drain();
}
