// What a replay changes of the key repeat, and how it is put back: by the program when the replay
// ends, by the guardian when the program could not, or by the next start from the marker file when
// neither could. Internal to the x11 backend.
#pragma once

#include <mutex>
#include <vector>

struct _XDisplay;

namespace platform::x11 {

class Guardian;

// The XTest keyboard's RepeatKeys was on and is turned off, with its master's; both device ids.
struct RepeatChange {
  int master = 0;
  int xtest = 0;
  bool masterWasOn = false;
};

// Turns the XTest keyboard's repeat back on, and its master's when it was on; the master's other
// keyboards (the user's) keep what they have now. False when the devices are no longer the pair
// the change was made on (the server was restarted since); nothing is touched then.
bool PutRepeatBack(_XDisplay* dpy, const RepeatChange& change);

// The master keyboard paired with the client's pointer, its XTest slave, and its other slaves (the
// user's keyboards).
struct RepeatKeyboards {
  int master = 0;
  int xtest = 0;
  std::vector<int> others;
};

// platform/key_repeat.h on the calling thread's connection; what is changed is told to the
// guardian and written to the marker before it changes. Any thread, one caller at a time.
class SyntheticKeyRepeat {
 public:
  explicit SyntheticKeyRepeat(Guardian& guardian) : guardian_(guardian) {}
  SyntheticKeyRepeat(const SyntheticKeyRepeat&) = delete;
  SyntheticKeyRepeat& operator=(const SyntheticKeyRepeat&) = delete;

  bool Suppress();
  // Also the clean end's: nothing when no suppression is in effect.
  void Restore();

 private:
  Guardian& guardian_;
  std::mutex mu_;
  bool active_ = false;  // the fields below are the change in effect while it is set
  RepeatKeyboards keyboards_;
  bool masterWasOn_ = false;
};

}  // namespace platform::x11
