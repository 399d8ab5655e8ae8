// How the backend's connections that report events get read: the window thread's event loop
// watches their descriptors and calls back when one is readable. Window thread only.
#pragma once
#include <functional>

namespace platform::x11 {

struct DescriptorWatcher {
  std::function<void(int fd, std::function<void()> onReadable)> watch;
  std::function<void(int fd)> unwatch;
};

// Set by whoever runs the window thread's loop, before the first hook or capture.
void SetDescriptorWatcher(DescriptorWatcher watcher);
void WatchDescriptor(int fd, std::function<void()> onReadable);
void UnwatchDescriptor(int fd);

}  // namespace platform::x11
