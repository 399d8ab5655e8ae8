/*
 * Turns the arguments into nothing, for a normal start, or into a finished answer with exit code
 * and texts. One pass gathers the help and version flags and one command, leaving early with a
 * usage error at the first argument it cannot accept. Only after that pass is the running instance
 * called, so a malformed command line never reaches it. Exit code 0 means answered, 1 that the
 * call did not succeed, 2 wrong usage.
 */
#include "app/command_line.h"

#include <chrono>

#include "framework/remote_control.h"

#ifndef TAPORA_VERSION
#error "TAPORA_VERSION comes from the build"
#endif

namespace {

using framework::RemoteCallResult;
using framework::RemoteCommand;

constexpr const char* kUsage =
    "Usage: tapora [--help | --version | --start | --stop | --toggle | --status]\n"
    "\n"
    "Tapora clicks the mouse for you on an X11 or Wayland desktop: at the cursor or at a picked\n"
    "point every chosen interval, replaying a recording of mouse buttons and keys, or playing a\n"
    "sequence of clicks and pauses. Without options it opens its window; its interface is in Korean.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "  --start        start a run in the running Tapora, as its start hotkey does\n"
    "  --stop         stop the run of the running Tapora, as its stop hotkey does\n"
    "  --toggle       start a run when none is under way, else stop it\n"
    "  --status       print 'running' or 'stopped'\n"
    "\n"
    "Ctrl+F2 starts and Ctrl+F3 stops (both can be changed in the window); F10 ends a recording.\n"
    "Where the desktop gives Tapora no global hotkeys, bind a key to 'tapora --toggle' in the\n"
    "desktop's keyboard settings. --start, --stop, --toggle and --status speak to the running Tapora\n"
    "on the session bus (org.tapora.Tapora) and exit 1 when there is none.\n"
    "See tapora(1) for the modes, the action files and the key bindings of each desktop.\n";

constexpr auto kReplyWait = std::chrono::seconds(5);

// The text goes to stderr only, so a script reading stdout gets nothing from a usage error.
CommandLineAnswer Usage(std::string what) { return {2, "", "tapora: " + what + "; try 'tapora --help'\n"}; }

CommandLineAnswer CallInstance(RemoteCommand command) {
  bool running = false;
  std::string detail;
  // The running flag is read only for a status call that was done, and detail only for the failure
  // message below the switch.
  switch (framework::CallRunningInstance(command, kReplyWait, &running, &detail)) {
    case RemoteCallResult::kDone:
      if (command == RemoteCommand::kStatus) return {0, running ? "running\n" : "stopped\n", ""};
      return {0, "", ""};
    case RemoteCallResult::kNoInstance:
      return {1, "", "Tapora: no running instance\n"};
    case RemoteCallResult::kNoBus:
      return {1, "", "Tapora: no session bus\n"};
    case RemoteCallResult::kFailed:
      break;
  }
  return {1, "", "Tapora: the running instance did not take the call (" + detail + ")\n"};
}

}  // namespace

std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args) {
  // Without this return an empty list would fall through the loop and print the version.
  if (args.empty()) return std::nullopt;
  bool help = false;
  bool version = false;
  std::optional<RemoteCommand> command;
  for (const std::string& arg : args) {
    std::optional<RemoteCommand> verb;
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--start") {
      verb = RemoteCommand::kStart;
    } else if (arg == "--stop") {
      verb = RemoteCommand::kStop;
    } else if (arg == "--toggle") {
      verb = RemoteCommand::kToggle;
    } else if (arg == "--status") {
      verb = RemoteCommand::kStatus;
    } else {
      const char* what = !arg.empty() && arg.front() == '-' ? "unknown option" : "unexpected argument";
      // Returns at once, so '--help --bogus' is a usage error and not the help text.
      return Usage(std::string(what) + " '" + arg + "'");
    }
    // Repeating one command is accepted: '--start --start' sends a single start, while '--start
    // --stop' is refused at the second argument.
    if (verb && command && *verb != *command) return Usage("give one of --start, --stop, --toggle and --status");
    if (verb) command = verb;
  }
  // Help wins over the rest: '--help --start' prints the text and starts nothing.
  if (help) return CommandLineAnswer{0, kUsage, ""};
  if (command && version) return Usage("--version goes alone");
  if (command) return CallInstance(*command);
  // Only --version can lead here, because the list is not empty and every other accepted argument
  // has returned above. The text is joined at compile time, so TAPORA_VERSION must be a string
  // literal.
  return CommandLineAnswer{0, "Tapora " TAPORA_VERSION "\n", ""};
}
