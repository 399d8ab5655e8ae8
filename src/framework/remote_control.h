// Control of the running program from outside it: the desktop's key bindings and scripts call
// Start, Stop and Toggle on the session bus, and read whether a run is under way. The same calls
// reach a running instance from the command line (`tapora --toggle`). The bus itself checks that a
// caller is the same user; there is no other check.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace framework {

enum class RemoteCommand { kStart, kStop, kToggle, kStatus };

struct RemoteControlHandlers {
  // Window thread, after the caller has its reply, so that a message box they open never keeps a
  // caller waiting. Also while a message box or another dialog of the program is open.
  std::function<void()> start;
  std::function<void()> stop;
  // Window thread: whether a run is under way (Toggle and the Running property read it).
  std::function<bool()> running;
};

// Window thread, once the window system is up: offers the interface for as long as the program
// runs. False, with one line for stderr in *why (English), when it cannot be offered: no session
// bus (none is ever started for it), or another instance answers there already.
bool OfferRemoteControl(RemoteControlHandlers handlers, std::string* why);
// Window thread: calls that come later find no instance. Also done when the program ends.
void WithdrawRemoteControl();
// Any thread: what running() answers may have changed; callers that watch it are told when it has.
void RemoteRunningMayHaveChanged();

enum class RemoteCallResult {
  kDone,        // the instance has the call (kStatus: *running holds its answer)
  kNoInstance,  // the bus answers, but no instance of the program is on it
  kNoBus,       // no session bus to ask
  kFailed,      // no reply in time, or an error reply; *detail says which
};

// Any thread, without a window system and before any is started: calls the running instance and
// waits for its reply at most `timeout`.
RemoteCallResult CallRunningInstance(RemoteCommand command, std::chrono::milliseconds timeout, bool* running,
                                     std::string* detail);

}  // namespace framework
