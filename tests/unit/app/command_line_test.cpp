// The command line: answered without the window for --help and --version, refused otherwise.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

// Hands argument lists to AnswerCommandLine and checks the exit code, stdout and stderr it
// returns. An empty list gives no answer, which means the program should start; the lists in the
// table each give one, with code 0 for help and version and 2 for a refusal.
TEST(CommandLineTest, NoArgumentsStartTheProgram) { EXPECT_FALSE(AnswerCommandLine({}).has_value()); }

TEST(CommandLineTest, AnswersHelpAndVersionAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // prefix of stdout
    std::string err;  // whole of stderr
  };
  // Precedence among mixed arguments: an unknown option is refused even beside --help, and --help
  // wins over --version and --toggle.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "Tapora 0.97\n", ""},
      {{"--help"}, 0, "Usage: tapora [--help | --version | --start | --stop | --toggle | --status]\n", ""},
      {{"--toggle", "--help"}, 0, "Usage: tapora", ""},
      {{"-h"}, 0, "Usage: tapora", ""},
      {{"--version", "--help"}, 0, "Usage: tapora", ""},
      {{"--verbose"}, 2, "", "tapora: unknown option '--verbose'; try 'tapora --help'\n"},
      {{"--help", "-x"}, 2, "", "tapora: unknown option '-x'; try 'tapora --help'\n"},
      {{"actions.tpr"}, 2, "", "tapora: unexpected argument 'actions.tpr'; try 'tapora --help'\n"},
      {{""}, 2, "", "tapora: unexpected argument ''; try 'tapora --help'\n"},
      {{"--start", "--stop"}, 2, "", "tapora: give one of --start, --stop, --toggle and --status; try 'tapora --help'\n"},
      {{"--status", "--version"}, 2, "", "tapora: --version goes alone; try 'tapora --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto answer = AnswerCommandLine(c.args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exitCode, c.exitCode);
    EXPECT_EQ(answer->out.substr(0, c.out.size()), c.out);
    // An empty prefix matches whatever was printed, so this line is what catches stdout output
    // from a refusal.
    EXPECT_EQ(c.out.empty(), answer->out.empty());
    EXPECT_EQ(answer->err, c.err);
  }
}

}  // namespace
