#include "framework/qt/window_thread_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

WindowThreadQueue::WindowThreadQueue(Poster poster, ErrorReporter reportError)
    : poster_(std::move(poster)), reportError_(std::move(reportError)) {}

void WindowThreadQueue::Call(const std::function<void()>& fn) {
  bool done = false;
  {
    std::lock_guard lock(mu_);
    items_.push_back(Item{{}, &fn, &done, std::this_thread::get_id()});
  }
  // A window thread that waits for a worker sees the call through cv_, its event loop through the poster.
  cv_.notify_all();
  poster_();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return done; });
}

void WindowThreadQueue::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(Item{std::move(fn), nullptr, nullptr, std::this_thread::get_id()});
  }
  cv_.notify_all();
  poster_();
}

void WindowThreadQueue::Run(Item& item) {
  // The caller is released and the record kept straight even if the call throws.
  struct Finish {
    WindowThreadQueue& q;
    Item& item;
    ~Finish() {
      std::lock_guard lock(q.mu_);
      q.running_.pop_back();
      if (item.done != nullptr) *item.done = true;
      q.cv_.notify_all();
    }
  };
  std::exception_ptr error;
  {
    {
      std::lock_guard lock(mu_);
      running_.push_back(item.from);
    }
    Finish finish{*this, item};
    try {
      if (item.carried != nullptr) {
        (*item.carried)();
      } else {
        item.owned();
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error && reportError_) reportError_(error);
}

void WindowThreadQueue::Drain() {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    Run(item);
  }
}

void WindowThreadQueue::WaitFor(platform::ThreadHandle& thread) {
  {
    std::lock_guard lock(mu_);
    if (std::find(running_.begin(), running_.end(), thread.Id()) != running_.end()) {
      std::fprintf(stderr, "the window thread waited for a worker inside a call that worker waits for\n");
      std::abort();
    }
  }
  while (!thread.Finished()) {
    Drain();
    std::unique_lock lock(mu_);
    // The worker ends within one slice; a short bounded wait also notices its end.
    cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !items_.empty(); });
  }
  // What it posted before it ended still runs before anything that follows its end.
  Drain();
}
