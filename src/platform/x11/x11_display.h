// Whether the program can reach an X display it can drive, checked once at start so that a missing
// display is reported plainly instead of every input call failing quietly. Any thread.
#pragma once
#include <string>

namespace platform::x11 {

// True when $DISPLAY opens and the server can inject input (XTEST); otherwise false, with the
// reason in *why (if given), in English, naming the display.
bool DisplayAvailable(std::string* why);

}  // namespace platform::x11
