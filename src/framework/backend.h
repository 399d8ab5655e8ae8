// What the framework's core asks of a window backend (Qt for the program, sim for the tests).
// Exactly one backend is linked into each executable.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "framework/dialog_view.h"
#include "framework/remote_control.h"
#include "platform/thread.h"
#include "platform/types.h"

class CDialog;

namespace framework::backend {

// Window thread.
std::unique_ptr<DialogView> CreateDialogView(CDialog& dialog, CDialog* owner);
// A modal message box owned by `owner` (may be null); returns the button pressed (IDOK, IDYES, ...).
int ShowMessageBox(CDialog* owner, const std::string& text, const std::string& caption, UINT type);

struct FileDialogRequest {
  bool open = true;
  std::string defaultExtension;  // appended to a typed name that has none
  std::string initialName;
  std::string filter;  // "Label|pattern|Label|pattern||"
};
// Runs the file chooser modally; true with the chosen full path when the user confirms.
bool ShowFileDialog(CDialog* owner, const FileDialogRequest& request, std::string* path);

// Window thread: closes every open menu, message box and file chooser as their cancel button would.
void CloseModalBoxes();

// Any thread.
bool IsWindowThread();
// Runs fn on the window thread and waits for it (from the window thread: runs it at once).
void RunOnWindowThread(const std::function<void()>& fn);
// Runs fn on the window thread later, in order with the calls carried there; never waits.
void PostToWindowThread(std::function<void()> fn);
// Window thread: waits until thread has ended while still running what other threads carry here.
void WaitForThread(platform::ThreadHandle& thread);
// Full path of the running executable (the application title comes from it).
std::string ApplicationPath();

// Window thread: calls onReadable on the window thread whenever fd has data, from the event loop
// (also from the modal loops of message boxes and dialogs). Any number of descriptors at once.
void WatchDescriptor(int fd, std::function<void()> onReadable);
// Window thread: stops watching fd, before it is closed; also from inside fd's own onReadable.
void UnwatchDescriptor(int fd);
// Window thread: runs fn from the event loop once the current message is handled.
void CallSoon(std::function<void()> fn);

// The program's entry: prepares the window system and runs body on the window thread.
// Returns what body returns, or non-zero with a message on stderr when there is no desktop.
int RunApplication(int argc, char** argv, const std::function<int()>& body);

// The session-bus end of framework/remote_control.h: well-known name org.tapora.Tapora, object
// /org/tapora/Tapora, interface org.tapora.Tapora (Start, Stop, Toggle; property Running).
struct ControlBusCallbacks {
  // Window thread: a method call (kStart, kStop or kToggle). The reply goes once it returns.
  std::function<void(RemoteCommand)> onCall;
  // Window thread: the Running property.
  std::function<bool()> running;
};
// Window thread: takes the name and serves the object. False with a line for stderr in *why.
bool OpenControlBus(ControlBusCallbacks callbacks, std::string* why);
// Window thread: gives the name up; nothing is served afterwards.
void CloseControlBus();
// Window thread: PropertiesChanged for Running.
void EmitRunningChanged(bool running);
// Any thread, no window system needed: one call to the instance that holds the name.
RemoteCallResult CallControlBus(RemoteCommand command, std::chrono::milliseconds timeout, bool* running,
                                std::string* detail);

}  // namespace framework::backend
