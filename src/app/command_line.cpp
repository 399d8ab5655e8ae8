#include "app/command_line.h"

#ifndef TAPORA_VERSION
#error "TAPORA_VERSION comes from the build"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: tapora [--help | --version]\n"
    "\n"
    "Tapora clicks the mouse for you on an X11 desktop or on sway: at the cursor or at a picked\n"
    "point every chosen interval, replaying a recording of mouse buttons and keys, or playing a\n"
    "sequence of clicks and pauses. Without options it opens its window; its interface is in Korean.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Ctrl+F2 starts and Ctrl+F3 stops (both can be changed in the window); F10 ends a recording.\n"
    "See tapora(1) for the modes and the action files.\n";

}  // namespace

std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  bool help = false;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg != "--version") {
      const char* what = !arg.empty() && arg.front() == '-' ? "unknown option" : "unexpected argument";
      return CommandLineAnswer{2, "", std::string("tapora: ") + what + " '" + arg + "'; try 'tapora --help'\n"};
    }
  }
  if (help) return CommandLineAnswer{0, kUsage, ""};
  return CommandLineAnswer{0, "Tapora " TAPORA_VERSION "\n", ""};
}
