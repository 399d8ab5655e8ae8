// Where the backend keeps the event sink the window system attached (platform/events.h): once, in
// the backend's state, for every piece of it that watches a descriptor or reports through it.
// Window thread.
#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "platform/events.h"

namespace platform::wayland {

class SinkSlot {
 public:
  void Attach(EventSink* sink) { sink_ = sink; }
  // Null until the window system is up.
  EventSink* Get() const { return sink_; }

 private:
  EventSink* sink_ = nullptr;
};

// For a piece of the state that hands the sink work to do later: a CallSoon cannot be taken back,
// so what it runs does nothing once that piece is gone.
class CallbackLifetime {
 public:
  std::function<void()> Guard(std::function<void()> fn) const {
    return [alive = std::weak_ptr<const int>(alive_), fn = std::move(fn)] {
      if (alive.lock()) fn();
    };
  }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace platform::wayland
