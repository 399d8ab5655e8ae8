// The program's threads are plain std::threads on the real desktop.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/thread.h"

namespace platform {
namespace {

class StdThread final : public ThreadHandle {
 public:
  explicit StdThread(std::function<void()> body)
      : finished_(std::make_shared<std::atomic<bool>>(false)), id_(std::make_shared<std::atomic<std::thread::id>>()) {
    // The flags are shared rather than owned: a handle released by its own thread is detached and
    // may be gone before the body returns. The body records its identity itself, so that it can be
    // asked for before the constructor has stored it.
    thread_ = std::thread([finished = finished_, id = id_, body = std::move(body)] {
      id->store(std::this_thread::get_id());
      body();
      finished->store(true);
    });
    id_->store(thread_.get_id());
  }

  ~StdThread() override {
    std::lock_guard lock(joinMu_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  bool Finished() const override { return finished_->load(); }
  std::thread::id Id() const override { return id_->load(); }

  void Join() override {
    std::lock_guard lock(joinMu_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> finished_;
  std::shared_ptr<std::atomic<std::thread::id>> id_;
  std::mutex joinMu_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ThreadHandle> StartThread(std::function<void()> body) {
  return std::make_unique<StdThread>(std::move(body));
}

}  // namespace platform
