// Runs tapora-event-probe as a child process and reads back the events it saw. Test thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tapora::e2e {

// One line of the probe's output.
struct ProbeEvent {
  std::string kind;    // bpress, brelease, kpress, krelease
  std::string detail;  // button number or keysym name
  int x = 0;
  int y = 0;
  std::uint32_t serverMs = 0;
  std::int64_t monotonicUs = 0;
};

std::optional<ProbeEvent> ParseProbeLine(const std::string& line);

class ProbeProcess {
 public:
  ProbeProcess() = default;
  ~ProbeProcess();
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  // Starts the probe with extra arguments and waits until it reports "ready" on stderr.
  // False (with the reason in *why) when it did not within the timeout.
  bool Start(const std::vector<std::string>& args, std::string* why);

  // The next line of the probe's stdout, or nothing when none came within the timeout.
  std::optional<std::string> NextLine(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // The next line parsed; nothing when none came or it did not parse.
  std::optional<ProbeEvent> NextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // Sends SIGTERM (unless it has exited already) and returns the exit status as waitpid reports it,
  // or -1 when it had to be killed.
  int Stop();
  // Waits for the probe to exit by itself; the wait status, or nothing after the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buffered_;
};

}  // namespace tapora::e2e
