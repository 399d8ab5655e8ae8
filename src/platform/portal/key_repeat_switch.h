// The desktop's own switch that holds key repeat back during a replay. A Wayland client repeats a
// held key itself, from the repeat_info the compositor gives every client, and no portal or libei
// switch reaches it: only the desktop's global setting does, Plasma's or GNOME's. No Qt here: the
// guardian uses it too.
#pragma once

#include <memory>

namespace platform::portal {

class KeyRepeatSwitch {
 public:
  virtual ~KeyRepeatSwitch() = default;
  // Makes the delay endless; false (nothing changed) when it cannot.
  virtual bool Suppress() = 0;
  // Puts back what was there, unless another instance still holds the repeat back.
  virtual void Restore() = 0;
};

// This desktop's switch; nullptr where it has none (the replay then repeats).
std::unique_ptr<KeyRepeatSwitch> DesktopKeyRepeatSwitch();

// What instances that are gone left switched off, whichever desktop they ran on: put back. At
// start, and in the guardian (pid: the program's).
void RestoreStaleKeyRepeat();
void RestoreKeyRepeatFor(int pid);

}  // namespace platform::portal
