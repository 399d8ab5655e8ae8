// The x11 backend's end of the event path (platform/events.h): the sink the framework attached,
// held once for every connection of the backend that reports upward. Window thread.
#pragma once
#include <functional>
#include <memory>

#include "platform/events.h"

namespace platform::x11 {

class EventPath {
 public:
  EventPath() = default;
  EventPath(const EventPath&) = delete;
  EventPath& operator=(const EventPath&) = delete;

  void Attach(EventSink* sink) { sink_ = sink; }
  // The window system has ended: nothing more goes to the sink, not even an unwatch.
  void Detach() { sink_ = nullptr; }
  bool Attached() const { return sink_ != nullptr; }

  // As the sink's. Each fn handed over does nothing once this path is gone: the sink may keep it
  // longer (a call queued that no loop ran before the backend closed).
  void Watch(int fd, std::function<void()> onReadable);
  void Unwatch(int fd);
  void CallSoon(std::function<void()> fn);
  void HotKey(HWND hWnd, int id, UINT modifiers, UINT vk, DWORD time);

 private:
  std::function<void()> WhileAlive(std::function<void()> fn) const;

  EventSink* sink_ = nullptr;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace platform::x11
