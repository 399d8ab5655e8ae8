// The path by which the desktop reports to the program, in the shape of GLFW's event interface.
//
// Once the window system is up, the framework hands the platform its EventSink (AttachEventSink).
// From then on the platform owns every connection it grabs or records on. It asks the sink to watch
// a connection's descriptor when it opens one and to stop watching before it closes it (any number
// at once, coming and going), reads the connection when the sink calls back that it is readable,
// and reports what it read through the sink's input functions. The framework turns those into
// window messages. Everything here runs on the window thread.
//
// Reported on this path, each connection with its own descriptor:
// - hotkey presses (HotKey -> WM_HOTKEY to the registering window, timed by the press), and where
//   the desktop chooses the keys itself, what it bound (HotKeyBound);
// - the recorder's data connection, watched while hooks are installed; each recorded event goes
//   to the installed hook procedures (platform/hooks.h);
// - the pick's pointer grab, watched while the capture lasts; each button release goes to the
//   handler the framework gave CapturePointer (platform/capture.h), which hands it to the
//   capturing dialog's PreTranslateMessage.
// And, with no descriptor of its own, the desktop taking back our input (InputTakenBack).
#pragma once
#include <functional>
#include <string>

#include "platform/types.h"

namespace platform {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Calls onReadable on the window thread, from the event loop, whenever fd has data to read.
  virtual void WatchDescriptor(int fd, std::function<void()> onReadable) = 0;
  // Stops watching fd; called before fd is closed. May be called from inside fd's own onReadable.
  virtual void UnwatchDescriptor(int fd) = 0;
  // Runs fn on the window thread once the current message is handled: for data that a library has
  // already read off a descriptor into its own queue, which the descriptor no longer shows.
  virtual void CallSoon(std::function<void()> fn) = 0;

  // A registered hotkey was pressed (platform/hotkeys.h); modifiers are MOD_* flags; time is the
  // desktop's time stamp of the press, on the clock of the hooks' time stamps (platform/hooks.h).
  virtual void HotKey(HWND hWnd, int id, UINT modifiers, UINT vk, DWORD time) = 0;

  // Where the desktop's own settings choose a hotkey's key (GNOME), what they hold for it once the
  // user has answered, when that is not the registered key: desktopKey as the desktop spells it
  // ("Ctrl+F5"), "" when it holds none (the user declined). Told once for each change.
  virtual void HotKeyBound(HWND hWnd, int id, const std::string& desktopKey) {
    static_cast<void>(hWnd);
    static_cast<void>(id);
    static_cast<void>(desktopKey);
  }

  // The desktop took back our input for good (the user ended the remote-control session in the
  // desktop's own controls): nothing sent from now on arrives. why is the desktop's side of it, in
  // English, fit for a log. Reported once; what our input held down is given back right after.
  // A sink with no windows to tell has nothing to do.
  virtual void InputTakenBack(const std::string& why) { static_cast<void>(why); }
};

// Window thread, once the window system exists (after the toolkit has set itself up: the x11
// backend installs the program's X error handler here, where the toolkit cannot replace it).
// The sink must outlive every later platform call.
void AttachEventSink(EventSink* sink);

}  // namespace platform
