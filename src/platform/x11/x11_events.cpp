#include "platform/x11/x11_events.h"

#include <utility>

namespace platform::x11 {

std::function<void()> EventPath::WhileAlive(std::function<void()> fn) const {
  return [alive = std::weak_ptr<const bool>(alive_), fn = std::move(fn)] {
    if (!alive.expired()) fn();
  };
}

void EventPath::Watch(int fd, std::function<void()> onReadable) {
  if (sink_ != nullptr) sink_->WatchDescriptor(fd, WhileAlive(std::move(onReadable)));
}

void EventPath::Unwatch(int fd) {
  if (sink_ != nullptr) sink_->UnwatchDescriptor(fd);
}

void EventPath::CallSoon(std::function<void()> fn) {
  if (sink_ != nullptr) sink_->CallSoon(WhileAlive(std::move(fn)));
}

void EventPath::HotKey(HWND hWnd, int id, UINT modifiers, UINT vk, DWORD time) {
  if (sink_ != nullptr) sink_->HotKey(hWnd, id, modifiers, vk, time);
}

}  // namespace platform::x11
