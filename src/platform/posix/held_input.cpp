/*
 * Turns the shared press numbers into a release order: nonzero slots are gathered with their
 * number, sorted by it downward, and returned without it.
 */
#include "platform/posix/held_input.h"

#include <algorithm>
#include <utility>

namespace platform::posix {

std::vector<HeldInput::Held> HeldInput::LatestFirst() const {
  std::vector<std::pair<std::uint64_t, Held>> held;
  for (unsigned k = 0; k < kKeys; ++k) {
    if (const std::uint64_t order = keys_[k].load()) held.push_back({order, {true, k}});
  }
  for (unsigned b = 0; b < kButtons; ++b) {
    if (const std::uint64_t order = buttons_[b].load()) held.push_back({order, {false, b}});
  }
  // Keys and buttons share one counter, so key 37 pressed first and button 1 second gives button
  // 1, then key 37.
  std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Held> out;
  for (const auto& h : held) out.push_back(h.second);
  return out;
}

}  // namespace platform::posix
