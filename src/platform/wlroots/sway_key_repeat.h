// Auto-repeat of the keys our virtual keyboard holds, on sway: repeat is the client's, from the
// rate the compositor announces per keyboard, and sway sets it per input identifier. Every virtual
// keyboard shares one (VirtualKeyboardIdentifier: an on-screen keyboard loses its repeat while a
// replay runs too). sway cannot tell the rate in effect, so it is put back to what the configuration
// gives virtual keyboards, else sway's default.
#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace platform::wlroots {

class WlrootsGuardian;

// The switch, a piece of the backend's state; the guardian learns of each change. Any thread; one
// caller at a time.
class SwayKeyRepeat {
 public:
  explicit SwayKeyRepeat(WlrootsGuardian& guardian) : guardian_(guardian) {}

  bool Suppress();
  void Restore();
  // The rate to put back while a suppression is in effect.
  std::optional<int> SuppressedRate();

 private:
  WlrootsGuardian& guardian_;
  std::mutex mu_;
  std::optional<int> oldRate_;  // set while suppressed
};

// A guardian's undo over a fresh connection to $SWAYSOCK.
bool SetVirtualKeyboardRepeatRate(int rate, std::string* why);

// The command that sets it for the virtual keyboards of that identifier.
std::string VirtualKeyboardRepeatCommand(const std::string& identifier, int rate);

}  // namespace platform::wlroots
