// The simulated session bus for tests: the program's control interface as callers on the bus see
// it. A test calls the methods, reads the property and the signals the program sent, and can take
// the bus away or give the program's name to another instance. Window thread (the test's thread).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"

namespace framework::sim {

class ControlBus {
 public:
  static ControlBus& Get();

  // A bus with nothing on it.
  void Reset();
  // No session bus at all (false); there is one by default.
  void SetAvailable(bool available);
  // Another instance of the program holds the name.
  void TakeNameElsewhere();

  // Whether the program serves the interface now.
  bool Served() const { return served_; }
  // A caller's method call; true when it was answered (the program served it).
  bool Call(RemoteCommand command);
  // The Running property as a caller reads it; nothing when the program does not serve it.
  std::optional<bool> Running() const;
  // Every Running value the program has sent in PropertiesChanged, in order.
  const std::vector<bool>& RunningSignals() const { return signals_; }

  // Backend entry points.
  bool Open(backend::ControlBusCallbacks callbacks, std::string* why);
  void Close();
  void Emit(bool running);
  RemoteCallResult CallFromClient(RemoteCommand command, bool* running, std::string* detail);

 private:
  bool available_ = true;
  bool takenElsewhere_ = false;
  bool served_ = false;
  backend::ControlBusCallbacks callbacks_;
  std::vector<bool> signals_;
};

}  // namespace framework::sim
