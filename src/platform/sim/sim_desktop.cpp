#include "platform/sim/sim_desktop.h"

#include <cmath>
#include <utility>

#include "platform/absolute_coordinates.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_scheduler.h"

namespace platform::sim {

Desktop& Desktop::Get() {
  static Desktop instance;
  return instance;
}

void Desktop::Reset() {
  std::lock_guard lock(mu_);
  width_ = 1920;
  height_ = 1080;
  cursor_ = {};
  cursorReadable_ = true;
  sent_.clear();
  injectCost_ = MonoTime(0);
  cursorReadCost_ = MonoTime(0);
  session_ = {};
  recordingAvailable_ = true;
  hotKeysAvailable_ = true;
  everyKeyStateReadable_ = true;
  keysDown_.clear();
  buttonsDown_.clear();
  keyRepeat_ = true;
  keyRepeatControllable_ = true;
  keyRepeatSuppressed_ = false;
  inputTakenBack_ = false;
}

void Desktop::TakeInputBack(const std::string& why) {
  {
    std::lock_guard lock(mu_);
    inputTakenBack_ = true;
    keysDown_.clear();
    buttonsDown_.clear();
  }
  if (EventSink* sink = Keyboard::Get().Sink()) sink->InputTakenBack(why);
}

bool Desktop::InputTakenBack() const {
  std::lock_guard lock(mu_);
  return inputTakenBack_;
}

std::set<WORD> Desktop::KeysDown() const {
  std::lock_guard lock(mu_);
  return keysDown_;
}

std::set<int> Desktop::ButtonsDown() const {
  std::lock_guard lock(mu_);
  return buttonsDown_;
}

bool Desktop::SyntheticKeyRepeat() const {
  std::lock_guard lock(mu_);
  return keyRepeat_;
}

void Desktop::SetKeyRepeatControllable(bool controllable) {
  std::lock_guard lock(mu_);
  keyRepeatControllable_ = controllable;
}

// True means that repeat is off on return, also when an earlier call turned it off.
// keyRepeatSuppressed_ remembers the change for RestoreKeyRepeat.
bool Desktop::SuppressKeyRepeat() {
  std::lock_guard lock(mu_);
  if (!keyRepeatControllable_) return false;
  if (keyRepeatSuppressed_ || !keyRepeat_) return true;
  keyRepeat_ = false;
  keyRepeatSuppressed_ = true;
  return true;
}

// Acts only after a suppression, so extra calls do nothing. It does not ask
// keyRepeatControllable_: a suppression already made can be undone even if control was taken away
// since.
void Desktop::RestoreKeyRepeat() {
  std::lock_guard lock(mu_);
  if (!keyRepeatSuppressed_) return;
  keyRepeatSuppressed_ = false;
  keyRepeat_ = true;
}

void Desktop::SetSession(Session session) {
  std::lock_guard lock(mu_);
  session_ = std::move(session);
}

Desktop::Session Desktop::CurrentSession() const {
  std::lock_guard lock(mu_);
  return session_;
}

void Desktop::SetInputRecordingAvailable(bool available) {
  std::lock_guard lock(mu_);
  recordingAvailable_ = available;
}

bool Desktop::InputRecordingAvailable() const {
  std::lock_guard lock(mu_);
  return recordingAvailable_;
}

void Desktop::SetGlobalHotKeysAvailable(bool available) {
  std::lock_guard lock(mu_);
  hotKeysAvailable_ = available;
}

bool Desktop::GlobalHotKeysAvailable() const {
  std::lock_guard lock(mu_);
  return hotKeysAvailable_;
}

void Desktop::SetEveryKeyStateReadable(bool readable) {
  std::lock_guard lock(mu_);
  everyKeyStateReadable_ = readable;
}

bool Desktop::EveryKeyStateReadable() const {
  std::lock_guard lock(mu_);
  return everyKeyStateReadable_;
}

void Desktop::SetCursorReadCost(MonoTime cost) {
  std::lock_guard lock(mu_);
  cursorReadCost_ = cost;
}

MonoTime Desktop::CursorReadCost() const {
  std::lock_guard lock(mu_);
  return cursorReadCost_;
}

void Desktop::SetInjectCost(MonoTime cost) {
  std::lock_guard lock(mu_);
  injectCost_ = cost;
}

MonoTime Desktop::InjectCost() const {
  std::lock_guard lock(mu_);
  return injectCost_;
}

void Desktop::SetScreenSize(int width, int height) {
  std::lock_guard lock(mu_);
  width_ = width;
  height_ = height;
}

void Desktop::SetCursorPos(POINT p) {
  std::lock_guard lock(mu_);
  cursor_ = p;
}

std::optional<POINT> Desktop::CursorPos() const {
  std::lock_guard lock(mu_);
  if (!cursorReadable_) return std::nullopt;
  return cursor_;
}

// Leaves cursor_ alone: moves made while the pointer is unreadable still count, and show once it
// is readable again.
void Desktop::SetCursorReadable(bool readable) {
  std::lock_guard lock(mu_);
  cursorReadable_ = readable;
}

std::vector<SentPacket> Desktop::Sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void Desktop::ClearSent() {
  std::lock_guard lock(mu_);
  sent_.clear();
}

int Desktop::Metric(int index) const {
  std::lock_guard lock(mu_);
  switch (index) {
    case SM_CXSCREEN:
      return width_;
    case SM_CYSCREEN:
      return height_;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

bool Desktop::Inject(const INPUT& packet) {
  const MonoTime at = Scheduler::Get().Now();
  std::lock_guard lock(mu_);
  if (inputTakenBack_) return false;
  sent_.push_back({packet, at});
  if (packet.type == INPUT_KEYBOARD) {
    if (packet.ki.dwFlags & KEYEVENTF_KEYUP) {
      keysDown_.erase(packet.ki.wVk);
    } else {
      keysDown_.insert(packet.ki.wVk);
    }
    return true;
  }
  // Down before up within one packet, as the desktop performs them.
  const DWORD f = packet.mi.dwFlags;
  if (f & MOUSEEVENTF_LEFTDOWN) buttonsDown_.insert(1);
  if (f & MOUSEEVENTF_LEFTUP) buttonsDown_.erase(1);
  if (f & MOUSEEVENTF_RIGHTDOWN) buttonsDown_.insert(3);
  if (f & MOUSEEVENTF_RIGHTUP) buttonsDown_.erase(3);
  if (packet.type == INPUT_MOUSE && (packet.mi.dwFlags & MOUSEEVENTF_MOVE) &&
      (packet.mi.dwFlags & MOUSEEVENTF_ABSOLUTE)) {
    cursor_ = {AbsoluteToPixel(packet.mi.dx, width_), AbsoluteToPixel(packet.mi.dy, height_)};
  }
  return true;
}

}  // namespace platform::sim
