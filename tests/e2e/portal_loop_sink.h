// The window thread's loop for the portal backend's tests, run by the test: watched descriptors,
// calls made soon, and what the backend reported (hotkeys, the desktop taking back our input).
#pragma once
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"

namespace tapora::e2e {

class LoopSink : public platform::EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { watched_.emplace_back(fd, std::move(onReadable)); }
  void UnwatchDescriptor(int fd) override { std::erase_if(watched_, [&](const auto& w) { return w.first == fd; }); }
  void CallSoon(std::function<void()> fn) override { soon_.push_back(std::move(fn)); }
  void HotKey(HWND, int id, UINT, UINT, DWORD) override { hits.push_back(id); }
  void InputTakenBack(const std::string& why) override { takenBack.push_back(why); }
  void HotKeyBound(HWND, int id, const std::string& desktopKey) override { bound.emplace_back(id, desktopKey); }

  // Runs the loop for span, or until done says so; false when span ran out first.
  bool Run(std::chrono::milliseconds span, const std::function<bool()>& done = {}) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      if (done && done()) return true;
      for (auto fn : std::exchange(soon_, {})) fn();
      std::vector<pollfd> fds;
      for (const auto& w : watched_) fds.push_back({w.first, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      // A callback may unwatch descriptors, its own among them: each is looked up afresh.
      for (const pollfd& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        for (const auto& w : watched_) {
          if (w.first != p.fd) continue;
          const std::function<void()> fn = w.second;
          fn();
          break;
        }
      }
    }
    return done && done();
  }
  std::vector<int> hits;
  std::vector<std::string> takenBack;
  std::vector<std::pair<int, std::string>> bound;  // id, the desktop's key

 private:
  std::vector<std::pair<int, std::function<void()>>> watched_;
  std::vector<std::function<void()>> soon_;
};

}  // namespace tapora::e2e
