#include "platform/x11/x11_errors.h"

#include <X11/Xlib.h>

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace platform::x11 {
namespace {

struct RecordedError {
  unsigned long serial;
  int code;
};

struct Trapped {
  int traps = 0;  // open ErrorTraps on the connection
  std::vector<RecordedError> errors;
};

// The errors the process's one handler (XSetErrorHandler) keeps, for every connection of the process:
// process-wide as the handler is, which takes no pointer to anything else.
std::mutex g_mu;
std::map<Display*, Trapped>& Connections() {
  static std::map<Display*, Trapped> connections;
  return connections;
}

int RecordError(Display* display, XErrorEvent* event) {
  std::lock_guard lock(g_mu);
  const auto it = Connections().find(display);
  if (it != Connections().end()) it->second.errors.push_back({event->serial, event->error_code});
  return 0;
}

// The server is gone, seen first on any thread's connection. Ending at once, without running the
// process's exit handlers, keeps the other threads from tearing down what this one still uses (or
// from calling exit a second time); the toolkit may have said its own line already.
[[noreturn]] int EndOnLostServer(Display*) {
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s: lost the connection to the X server\n", program_invocation_short_name);
  if (n > 0) [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, static_cast<std::size_t>(n));
  _exit(1);
}

}  // namespace

void InstallErrorHandler() {
  // Once per process: the handlers are the process's, and stay after the backend closes.
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(EndOnLostServer);
  });
}

ErrorTrap::ErrorTrap(_XDisplay* display) : display_(display), firstSerial_(NextRequest(display)) {
  std::lock_guard lock(g_mu);
  ++Connections()[display_].traps;
}

ErrorTrap::~ErrorTrap() {
  std::lock_guard lock(g_mu);
  const auto it = Connections().find(display_);
  if (it != Connections().end() && --it->second.traps == 0) Connections().erase(it);
}

int ErrorTrap::Wait() {
  const std::vector<std::pair<unsigned long, int>> failed = Collect();
  return failed.empty() ? 0 : failed.front().second;
}

std::vector<unsigned long> ErrorTrap::WaitForFailures() {
  std::vector<unsigned long> serials;
  for (const auto& [serial, code] : Collect()) serials.push_back(serial);
  return serials;
}

std::vector<std::pair<unsigned long, int>> ErrorTrap::Collect() {
  XSync(display_, False);
  std::lock_guard lock(g_mu);
  Trapped& trapped = Connections()[display_];
  std::vector<std::pair<unsigned long, int>> failed;
  for (const RecordedError& e : trapped.errors) {
    if (e.serial >= firstSerial_) failed.emplace_back(e.serial, e.code);
  }
  // Every request sent so far has been answered and its error read.
  std::erase_if(trapped.errors, [&](const RecordedError& e) { return e.serial < NextRequest(display_); });
  return failed;
}

namespace {
int DropError(Display*, XErrorEvent*) { return 0; }
// The process's handler that DropError stands in for meanwhile: process-wide as the handler is.
XErrorHandler g_beforeIgnoring = nullptr;
}  // namespace

IgnoredErrors::IgnoredErrors() { g_beforeIgnoring = XSetErrorHandler(DropError); }

IgnoredErrors::~IgnoredErrors() { XSetErrorHandler(g_beforeIgnoring); }

}  // namespace platform::x11
