/*
 * Starts the probe with its stdout and stderr on pipes, and turns its output into events. Start
 * waits for the ready line on stderr; after that NextLine collects stdout in buffered_ and
 * NextEvent parses one line of it. WaitExit and Stop reap the child and set pid_ to -1, so a
 * process id that the system may reuse is not signalled later.
 */
#include "probe_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace tapora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::optional<ProbeEvent> ParseProbeLine(const std::string& line) {
  std::istringstream in(line);
  ProbeEvent ev;
  // Needs exactly six fields: "bpress 1 100 200 5000 123456" parses, while a missing or a seventh
  // field gives nothing.
  if (!(in >> ev.kind >> ev.detail >> ev.x >> ev.y >> ev.serverMs >> ev.monotonicUs)) return std::nullopt;
  std::string extra;
  if (in >> extra) return std::nullopt;
  return ev;
}

ProbeProcess::~ProbeProcess() {
  if (pid_ > 0) Stop();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ProbeProcess::Start(const std::vector<std::string>& args, std::string* why) {
  int outPipe[2];
  int errPipe[2];
  // The child's exec closes these descriptors, but the dup2 copies on stdout and stderr lack the
  // flag and stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return false;
  }
  std::vector<std::string> argv{TAPORA_EVENT_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // Pointers are taken only once argv is complete, as growing it could move the strings.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    execv(cargv[0], cargv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held a write end, reading would never report the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (pid_ < 0) {
    *why = "fork failed";
    return false;
  }

  std::string err;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Searches everything read so far, since "ready" may arrive split over two reads.
  while (err.find("ready\n") == std::string::npos) {
    pollfd p{err_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) {
      *why = "probe not ready within 10 s; stderr: " + err;
      return false;
    }
    char buf[256];
    const ssize_t n = read(err_, buf, sizeof buf);
    if (n <= 0) {
      *why = "probe exited before it was ready; stderr: " + err;
      return false;
    }
    err.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ProbeProcess::NextLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Buffered lines come first, even with a zero timeout. If one read brings "a\nb\n", this call
    // returns "a" and the next "b". An unfinished last line is not returned.
    if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<ProbeEvent> ProbeProcess::NextEvent(std::chrono::milliseconds timeout) {
  const std::optional<std::string> line = NextLine(timeout);
  if (!line) return std::nullopt;
  return ParseProbeLine(*line);
}

std::optional<int> ProbeProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    // Asked before the deadline is checked, so a zero timeout still notices a child that has
    // ended.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    if (r < 0 || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

int ProbeProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  if (const std::optional<int> status = WaitExit(std::chrono::seconds(5))) return *status;
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait has no timeout.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace tapora::e2e
