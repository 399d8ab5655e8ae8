// The pointer capture on X (platform/capture.h): an active pointer grab on a connection of its own,
// whose events the window thread reads, so that the press and release reach no other client.
// Window thread.
#pragma once
#include <memory>

#include "platform/capture.h"
#include "platform/x11/x11_events.h"

namespace platform::x11 {

class PointerCapture {
 public:
  explicit PointerCapture(EventPath& events);
  ~PointerCapture();
  PointerCapture(const PointerCapture&) = delete;
  PointerCapture& operator=(const PointerCapture&) = delete;

  bool Capture(ReleaseHandler onRelease);
  // Also the clean end's: nothing when no capture is on.
  void Release();

 private:
  struct Grab;
  void ReadEvents();

  EventPath& events_;
  std::unique_ptr<Grab> grab_;
};

}  // namespace platform::x11
