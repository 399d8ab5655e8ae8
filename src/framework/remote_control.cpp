/*
 * Links the backend's control bus to the program's own start, stop and running functions. A call
 * from the bus is stamped and posted to the window thread, where Act picks the handler. The other
 * way, a hint that the run state may have changed is posted to TellRunning, which sends a signal
 * when the value is new. g_offered gates both paths.
 */
#include "framework/remote_control.h"

#include <atomic>
#include <optional>
#include <utility>

#include "framework/backend.h"
#include "framework/message_time.h"
#include "platform/clock.h"

namespace framework {
namespace {

// Window thread, except g_offered, which any thread reads before it posts.
RemoteControlHandlers g_handlers;
std::atomic<bool> g_offered{false};
std::optional<bool> g_lastRunning;

void Act(RemoteCommand command, DWORD time) {
  if (!g_offered) return;  // withdrawn meanwhile
  const MessageTimeScope messageTime(time);
  switch (command) {
    case RemoteCommand::kStart:
      g_handlers.start();
      break;
    case RemoteCommand::kStop:
      g_handlers.stop();
      break;
    case RemoteCommand::kToggle:
      if (g_handlers.running()) g_handlers.stop();
      else g_handlers.start();
      break;
    case RemoteCommand::kStatus:
      break;
  }
}

void TellRunning() {
  if (!g_offered) return;
  const bool running = g_handlers.running();
  // Several hints may be queued for one change, and only the first finds a difference. An empty
  // g_lastRunning equals neither value.
  if (g_lastRunning == running) return;
  g_lastRunning = running;
  backend::EmitRunningChanged(running);
}

}  // namespace

bool OfferRemoteControl(RemoteControlHandlers handlers, std::string* why) {
  WithdrawRemoteControl();
  g_handlers = std::move(handlers);
  backend::ControlBusCallbacks callbacks;
  // The reply goes when onCall returns; the action is posted behind it, so that a message box it
  // opens never keeps the caller waiting.
  callbacks.onCall = [](RemoteCommand command) {
    // Taken before posting, so that the action carries the time of the call and not that of its
    // turn in the queue.
    const DWORD time = GetTickCount();
    backend::PostToWindowThread([command, time] { Act(command, time); });
  };
  callbacks.running = [] { return g_handlers.running(); };
  if (!backend::OpenControlBus(std::move(callbacks), why)) {
    g_handlers = {};
    return false;
  }
  // The state at the offer is the baseline: a hint that finds it unchanged sends nothing.
  g_lastRunning = g_handlers.running();
  g_offered = true;
  return true;
}

void WithdrawRemoteControl() {
  // The flag falls before the handlers are cleared, so an Act still queued returns instead of
  // calling an empty function. A second withdrawal ends here.
  if (!g_offered.exchange(false)) return;
  backend::CloseControlBus();
  g_handlers = {};
  g_lastRunning.reset();
}

void RemoteRunningMayHaveChanged() {
  if (!g_offered) return;
  backend::PostToWindowThread(TellRunning);
}

RemoteCallResult CallRunningInstance(RemoteCommand command, std::chrono::milliseconds timeout, bool* running,
                                     std::string* detail) {
  bool answer = false;
  std::string why;
  const RemoteCallResult result = backend::CallControlBus(command, timeout, &answer, &why);
  if (running != nullptr) *running = answer;
  if (detail != nullptr) *detail = std::move(why);
  return result;
}

}  // namespace framework
