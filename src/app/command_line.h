// The program's command line: --help and --version are answered, and --start, --stop, --toggle and
// --status are carried to the running instance, without starting the window; anything else it does
// not know is a usage error. Any thread, before the window system starts.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct CommandLineAnswer {
  int exitCode = 0;
  std::string out;  // for stdout
  std::string err;  // for stderr
};

// args are the arguments after the program's name. Empty when the program is to start as usual.
std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args);
