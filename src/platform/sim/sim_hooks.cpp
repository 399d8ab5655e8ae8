/*
 * Plays the delivery of input events to low-level hooks, and the release of a captured pointer.
 * Events wait in a queue until Deliver passes them to the shared HookChain, which holds the
 * installed hooks; this class adds the queue, the stop flag and the scripted failures. There is no
 * lock, so everything must stay on the window thread.
 */
#include "platform/sim/sim_hooks.h"

#include "platform/common/hook_chain.h"
#include "platform/sim/sim_desktop.h"

namespace platform::sim {

Hooks& Hooks::Get() {
  static Hooks instance;
  return instance;
}

void Hooks::Reset() {
  HookChain& chain = HookChain::Get();
  // Hooks a failed test left behind must not see the next test's events.
  while (!chain.Empty()) chain.RemoveNewest();
  queued_.clear();
  stopped_ = false;
  failures_.clear();
  heldElsewhere_ = false;
  onRelease_ = nullptr;
}

bool Hooks::Listening() const { return !HookChain::Get().Empty() && !stopped_; }

void Hooks::QueueMouse(UINT message, POINT pt, DWORD time) {
  if (!Listening()) return;
  Event e{WH_MOUSE_LL, message, {}, {}};
  e.mouse.pt = pt;
  e.mouse.time = time;
  queued_.push_back(e);
}

void Hooks::QueueKey(UINT message, DWORD vk, DWORD time) {
  if (!Listening()) return;
  Event e{WH_KEYBOARD_LL, message, {}, {}};
  e.key.vkCode = vk;
  e.key.time = time;
  queued_.push_back(e);
}

// Each event is copied out and popped before the hooks run, because a hook may queue more events
// or remove the last hook, which clears the queue. The pointer in data refers to the local copy
// and is valid only during the call.
void Hooks::Deliver() {
  while (!queued_.empty()) {
    Event e = queued_.front();
    queued_.pop_front();
    const LPARAM data = e.type == WH_MOUSE_LL ? reinterpret_cast<LPARAM>(&e.mouse) : reinterpret_cast<LPARAM>(&e.key);
    HookChain::Get().Deliver(e.type, e.message, data);
  }
}

void Hooks::Mouse(UINT message, POINT pt, DWORD time) {
  Desktop::Get().SetCursorPos(pt);
  QueueMouse(message, pt, time);
  Deliver();
}

void Hooks::Key(UINT message, DWORD vk, DWORD time) {
  QueueKey(message, vk, time);
  Deliver();
}

void Hooks::FailNextInstall(int type, DWORD error) { failures_.push_back({type, error}); }

std::size_t Hooks::Installed() const { return HookChain::Get().Size(); }

void Hooks::ReleaseButton(UINT message, POINT pt) {
  Desktop::Get().SetCursorPos(pt);
  if (onRelease_) {
    const ReleaseHandler handler = onRelease_;  // the handler may release the capture
    handler(message, pt);
  }
}

HHOOK Hooks::Install(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
  if (const DWORD error = HookChain::Validate(type, proc, module, threadId); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  // Only the front entry is compared, so failures must be scripted in the order of the installs.
  // An install that Validate refuses uses none up.
  if (!failures_.empty() && failures_.front().type == type) {
    SetLastError(failures_.front().error);
    failures_.pop_front();
    return nullptr;
  }
  // Only the first hook of an empty chain ends a stop; adding to a chain that still has hooks does
  // not.
  if (HookChain::Get().Empty()) stopped_ = false;
  return HookChain::Get().Add(type, proc);
}

BOOL Hooks::Remove(HHOOK hook) {
  if (!HookChain::Get().Remove(hook)) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  if (HookChain::Get().Empty()) queued_.clear();
  return TRUE;
}

void Hooks::Stop() {
  // Events seen before the stop still reach the hooks; only later ones are dropped.
  Deliver();
  stopped_ = true;
}

bool Hooks::Capture(ReleaseHandler onRelease) {
  if (heldElsewhere_) return false;
  onRelease_ = std::move(onRelease);
  return true;
}

}  // namespace platform::sim

