// The simulated desktop's input as the low-level hooks and the pointer capture see it: a test makes
// a person press and release buttons and keys, with the desktop's time stamps. Like a real desktop,
// this one may hand events to the hooks late: Queue* keeps them until Deliver. Window thread (the
// test's thread) only.
#pragma once
#include <deque>
#include <optional>

#include "platform/capture.h"
#include "platform/hooks.h"

namespace platform::sim {

class Hooks {
 public:
  static Hooks& Get();

  // No queued events, no scripted failures, no capture, the pointer free.
  void Reset();

  // The desktop saw a mouse or key event; the hooks get it at the next Deliver. Events seen while
  // no hook is installed, or after StopHookEvents, reach nobody.
  void QueueMouse(UINT message, POINT pt, DWORD time);
  void QueueKey(UINT message, DWORD vk, DWORD time);
  // Hands every queued event to the installed hooks, in order.
  void Deliver();
  // Queue and deliver at once.
  void Mouse(UINT message, POINT pt, DWORD time);
  void Key(UINT message, DWORD vk, DWORD time);

  // The next installation of a hook of this type fails with this error code.
  void FailNextInstall(int type, DWORD error);
  std::size_t Installed() const;

  // Another program holds the pointer: captures are refused.
  void SetPointerHeldElsewhere(bool held) { heldElsewhere_ = held; }
  bool Captured() const { return static_cast<bool>(onRelease_); }
  // A person releases a button at pt (the cursor moves there first). With the capture held it is
  // reported to the capture; otherwise it goes to whatever lies there, which the test plays itself.
  void ReleaseButton(UINT message, POINT pt);

  // Backend entry points.
  HHOOK Install(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);
  BOOL Remove(HHOOK hook);
  void Stop();
  bool Capture(ReleaseHandler onRelease);
  void ReleaseCapture() { onRelease_ = nullptr; }

 private:
  struct Event {
    int type;
    UINT message;
    MSLLHOOKSTRUCT mouse;
    KBDLLHOOKSTRUCT key;
  };
  bool Listening() const;

  std::deque<Event> queued_;
  bool stopped_ = false;
  struct Failure {
    int type;
    DWORD error;
  };
  std::deque<Failure> failures_;
  bool heldElsewhere_ = false;
  ReleaseHandler onRelease_;
};

}  // namespace platform::sim
