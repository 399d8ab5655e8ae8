// The program's one X error handler, installed once and never swapped: it keeps each error under
// its connection and request serial for the code that made the request and asked to hear of it,
// and drops every other error, as the toolkit's own handler does. Worker threads use their own
// connections at the same time, so nothing here swaps handlers around calls.
// Install: window thread, once the toolkit has set up its own handlers. ErrorTrap: the thread that
// owns the connection.
#pragma once
#include <utility>
#include <vector>

struct _XDisplay;

namespace platform::x11 {

// Installs the handler, and one for a lost server that ends the process at once with status 1 and
// one line on stderr; later calls do nothing.
void InstallErrorHandler();

// Errors of the requests made on one connection between construction and Wait().
class ErrorTrap {
 public:
  explicit ErrorTrap(_XDisplay* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has answered every request sent so far; the error code of the first
  // request since construction that failed (BadAccess, BadValue, ...), or 0 when none did.
  int Wait();
  // Waits as Wait does; the serial numbers of every request since construction that failed.
  std::vector<unsigned long> WaitForFailures();

 private:
  std::vector<std::pair<unsigned long, int>> Collect();

  _XDisplay* display_;
  unsigned long firstSerial_;
};

// While it lives, X errors are dropped instead of ending the process: for the start-up and the
// guardian, which run with a single thread before the program's handler is installed.
class IgnoredErrors {
 public:
  IgnoredErrors();
  ~IgnoredErrors();
  IgnoredErrors(const IgnoredErrors&) = delete;
  IgnoredErrors& operator=(const IgnoredErrors&) = delete;
};

}  // namespace platform::x11
