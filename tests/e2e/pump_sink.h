// The window thread's event loop, reduced to what the platform asks of it: the descriptors it
// watches are polled and their callbacks run on the test's thread, with what it asked to run soon.
// Test thread only.
#pragma once
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/events.h"

namespace tapora::e2e {

class PumpSink : public platform::EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { watched_[fd] = std::move(onReadable); }
  void UnwatchDescriptor(int fd) override { watched_.erase(fd); }
  void CallSoon(std::function<void()> fn) override { soon_.push_back(std::move(fn)); }
  void HotKey(HWND, int, UINT, UINT, DWORD) override {}

  // Runs the loop until done() or a hang guard's deadline.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      for (auto fns = std::exchange(soon_, {}); auto& fn : fns) fn();
      if (done()) return true;
      std::vector<pollfd> fds;
      for (const auto& [fd, fn] : watched_) fds.push_back(pollfd{fd, POLLIN, 0});
      if (fds.empty()) continue;
      if (poll(fds.data(), fds.size(), static_cast<int>(std::min<std::chrono::milliseconds::rep>(100, limit.count()))) <= 0) continue;
      for (const pollfd& p : fds) {
        auto it = watched_.find(p.fd);
        if ((p.revents & POLLIN) && it != watched_.end()) {
          const auto fn = it->second;
          fn();
        }
      }
    }
    return true;
  }

 private:
  std::map<int, std::function<void()>> watched_;
  std::vector<std::function<void()>> soon_;
};

}  // namespace tapora::e2e
