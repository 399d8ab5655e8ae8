// What a replay changes of the key repeat, and how it is put back: by the program when the replay
// ends, by the guardian when the program could not, or by the next start from the marker file when
// neither could. Internal to the x11 backend.
#pragma once

struct _XDisplay;

namespace platform::x11 {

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

}  // namespace platform::x11
