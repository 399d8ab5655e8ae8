/*
 * Keeps one pair of callbacks for the whole process and forwards descriptor requests to it; a
 * request whose callback is unset is dropped silently.
 */
#include "platform/x11/x11_watch.h"

namespace platform::x11 {
namespace {
DescriptorWatcher g_watcher;
}  // namespace

void SetDescriptorWatcher(DescriptorWatcher watcher) { g_watcher = std::move(watcher); }

void WatchDescriptor(int fd, std::function<void()> onReadable) {
  if (g_watcher.watch) g_watcher.watch(fd, std::move(onReadable));
}

void UnwatchDescriptor(int fd) {
  if (g_watcher.unwatch) g_watcher.unwatch(fd);
}

}  // namespace platform::x11
