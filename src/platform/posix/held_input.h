// What synthetic input holds down, in the order it was pressed, kept in memory shared with the
// guardian (guardian_process.h) so that it can release what a killed program left held. Keys by
// keycode and buttons by number, as each backend names them. Any thread; a few relaxed stores.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform::posix {

class HeldInput {
 public:
  static constexpr unsigned kKeys = 256;
  static constexpr unsigned kButtons = 32;

  void KeyDown(unsigned keycode) {
    if (keycode < kKeys) Mark(keys_[keycode]);
  }
  void KeyUp(unsigned keycode) {
    if (keycode < kKeys) keys_[keycode].store(0, std::memory_order_relaxed);
  }
  void ButtonDown(unsigned button) {
    if (button < kButtons) Mark(buttons_[button]);
  }
  void ButtonUp(unsigned button) {
    if (button < kButtons) buttons_[button].store(0, std::memory_order_relaxed);
  }

  struct Held {
    bool key;
    unsigned code;
  };
  // Everything still held, the latest press first.
  std::vector<Held> LatestFirst() const;

 private:
  void Mark(std::atomic<std::uint64_t>& slot) {
    if (slot.load(std::memory_order_relaxed) == 0) slot.store(++presses_, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> presses_{0};
  // The press number of each key and button held, 0 while it is up.
  std::atomic<std::uint64_t> keys_[kKeys]{};
  std::atomic<std::uint64_t> buttons_[kButtons]{};
};
// Lock-free atomics hold no pointers, so they work across the two processes' mappings.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace platform::posix
