// The queue that carries calls to the window thread, driven by a plain event loop instead of Qt's
// so that its lock and waits can be checked under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/qt/window_thread_queue.h"

namespace {

// The window thread's event loop: the poster wakes it, and every wake drains the queue.
class PlainLoop {
 public:
  PlainLoop() : queue_([this] { Wake(); }) {}
  WindowThreadQueue& Queue() { return queue_; }

  void Wake() {
    {
      std::lock_guard lock(mu_);
      ++wakes_;
    }
    cv_.notify_all();
  }

  // Runs the loop on this thread until done() holds after a drain.
  void RunUntil(const std::function<bool()>& done) {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return wakes_ > 0; });
        wakes_ = 0;
      }
      queue_.Drain();
      if (done()) return;
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int wakes_ = 0;
  WindowThreadQueue queue_;
};

class PlainThread final : public platform::ThreadHandle {
 public:
  explicit PlainThread(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          body();
          finished_ = true;
        }) {}
  ~PlainThread() override { Join(); }
  bool Finished() const override { return finished_; }
  void Join() override {
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id Id() const override { return thread_.get_id(); }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

struct Ran {
  int worker;
  int step;
  bool onWindowThread;
};

TEST(WindowThreadQueueTest, CallsAndPostsFromManyThreadsRunOnTheWindowThreadInEachThreadsOrder) {
  PlainLoop loop;
  const std::thread::id window = std::this_thread::get_id();
  constexpr int kWorkers = 3;
  constexpr int kSteps = 300;
  std::vector<Ran> ran;  // written on the window thread only
  std::vector<int> lastCall(kWorkers, -1);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kSteps; ++i) {
        loop.Queue().Post([&, w, i] { ran.push_back({w, 2 * i, std::this_thread::get_id() == window}); });
        loop.Queue().Call([&, w, i] {
          ran.push_back({w, 2 * i + 1, std::this_thread::get_id() == window});
          lastCall[static_cast<std::size_t>(w)] = i;
        });
        // The call has run by the time Call returns, and what it wrote is visible here.
        EXPECT_EQ(lastCall[static_cast<std::size_t>(w)], i);
      }
      ++finished;
      loop.Wake();
    });
  }
  loop.RunUntil([&] { return finished == kWorkers; });
  for (std::thread& t : workers) t.join();
  loop.Queue().Drain();
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kWorkers * kSteps * 2));
  std::vector<int> next(kWorkers, 0);
  for (const Ran& r : ran) {
    EXPECT_TRUE(r.onWindowThread);
    EXPECT_EQ(r.step, next[static_cast<std::size_t>(r.worker)]++);
  }
}

TEST(WindowThreadQueueTest, AWindowThreadWaitingForAWorkerRunsWhatItCarriesUntilItEnds) {
  PlainLoop loop;  // its loop never runs: only the wait drains
  std::vector<int> ran;
  PlainThread worker([&] {
    for (int i = 0; i < 100; ++i) loop.Queue().Call([&, i] { ran.push_back(i); });
    // Posted just before the end: still run before the wait returns.
    for (int i = 100; i < 110; ++i) loop.Queue().Post([&, i] { ran.push_back(i); });
  });
  loop.Queue().WaitFor(worker);
  EXPECT_TRUE(worker.Finished());
  ASSERT_EQ(ran.size(), 110u);
  for (int i = 0; i < 110; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

// A carried call that opens a modal box runs a loop of its own; calls of other threads run there.
TEST(WindowThreadQueueTest, ANestedLoopInsideACarriedCallRunsTheCallsOfOtherThreads) {
  PlainLoop loop;
  std::atomic<bool> boxOpen{false};
  bool otherRan = false;
  bool boxClosed = false;
  std::thread first([&] {
    loop.Queue().Call([&] {
      boxOpen = true;
      loop.RunUntil([&] { return otherRan; });  // the box's own loop, closed by the other call
      boxClosed = true;
    });
  });
  std::thread second([&] {
    while (!boxOpen) std::this_thread::yield();
    loop.Queue().Call([&] { otherRan = true; });
  });
  loop.RunUntil([&] { return boxClosed; });
  first.join();
  second.join();
  EXPECT_TRUE(otherRan);
}

TEST(WindowThreadQueueDeathTest, WaitingForAWorkerInsideACallItCarriedStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PlainLoop loop;
        std::unique_ptr<PlainThread> worker;
        std::atomic<bool> started{false};
        worker = std::make_unique<PlainThread>([&] {
          while (!started) std::this_thread::yield();
          loop.Queue().Call([&] { loop.Queue().WaitFor(*worker); });
        });
        started = true;
        loop.RunUntil([] { return false; });
      },
      "waited for a worker inside a call that worker waits for");
}

}  // namespace
