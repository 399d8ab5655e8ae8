/*
 * Plays both ends of the session bus in memory: the program opens, closes and signals through the
 * backend functions at the end, and a test calls in as a client. Both meet in the one ControlBus,
 * whose served_ flag tells whether the callbacks may be used. Calls run directly on the caller's
 * thread, so the timeout has no effect.
 */
#include "framework/sim/sim_control_bus.h"

#include <utility>

namespace framework::sim {

ControlBus& ControlBus::Get() {
  static ControlBus bus;
  return bus;
}

// Assigns a fresh object in place, so references from Get() stay good while callbacks, flags and
// recorded signals go.
void ControlBus::Reset() { *this = ControlBus(); }

void ControlBus::SetAvailable(bool available) { available_ = available; }

void ControlBus::TakeNameElsewhere() { takenElsewhere_ = true; }

bool ControlBus::Call(RemoteCommand command) {
  // Status never reaches onCall: it only asks whether the program is there, and the value is read
  // through running.
  if (!served_ || command == RemoteCommand::kStatus) return served_;
  callbacks_.onCall(command);
  return true;
}

std::optional<bool> ControlBus::Running() const {
  if (!served_) return std::nullopt;
  return callbacks_.running();
}

bool ControlBus::Open(backend::ControlBusCallbacks callbacks, std::string* why) {
  if (!available_) {
    *why = "no session bus";
    return false;
  }
  // A second Open without a Close is refused just like a name held elsewhere, and the first
  // callbacks stay.
  if (takenElsewhere_ || served_) {
    *why = "another instance already answers on the session bus";
    return false;
  }
  callbacks_ = std::move(callbacks);
  served_ = true;
  return true;
}

void ControlBus::Close() {
  served_ = false;
  callbacks_ = {};
}

void ControlBus::Emit(bool running) { signals_.push_back(running); }

RemoteCallResult ControlBus::CallFromClient(RemoteCommand command, bool* running, std::string* detail) {
  if (!available_) return RemoteCallResult::kNoBus;
  if (takenElsewhere_) {
    *detail = "the instance holding the name is not this test's";
    return RemoteCallResult::kFailed;
  }
  // Checked before running is called, which would be an empty function while nothing is served.
  if (!served_) return RemoteCallResult::kNoInstance;
  if (command == RemoteCommand::kStatus) *running = callbacks_.running();
  else Call(command);
  return RemoteCallResult::kDone;
}

}  // namespace framework::sim

namespace framework::backend {

bool OpenControlBus(ControlBusCallbacks callbacks, std::string* why) {
  return sim::ControlBus::Get().Open(std::move(callbacks), why);
}

void CloseControlBus() { sim::ControlBus::Get().Close(); }

void EmitRunningChanged(bool running) { sim::ControlBus::Get().Emit(running); }

RemoteCallResult CallControlBus(RemoteCommand command, std::chrono::milliseconds, bool* running, std::string* detail) {
  return sim::ControlBus::Get().CallFromClient(command, running, detail);
}

}  // namespace framework::backend
