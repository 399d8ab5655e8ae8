// The simulated scheduling of the timing workers: which requests the system grants (none by
// default, as on a desktop without RealtimeKit), every request made, in order, and each thread's
// name, scheduling and timer slack. Any thread.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_timing.h"

namespace platform::sim {

class Timing {
 public:
  struct ThreadState {
    std::string name;
    Scheduling scheduling = Scheduling::Normal;
    bool minimalSlack = false;
  };

  static Timing& Get();

  // Nothing granted, no requests, no threads known.
  void Reset();
  // Whether the request of that step is granted (Normal is no request).
  void Grant(Scheduling step, bool granted);
  // Every call behind the seam, in order: "SetRealtime", "RealtimeKitRealtime",
  // "RealtimeKitHighPriority", "LowerNice", "SetNormal", "MinimalTimerSlack".
  std::vector<std::string> Calls() const;
  // The state of the thread that last took that name (it may have ended).
  std::optional<ThreadState> Named(const std::string& name) const;
  bool RuntimeLimited() const;

  // Backend entry points.
  Scheduling Begin(const char* name);
  void End();
  void KeepTimerSlack();
  void LimitRuntime();
  void DropRealtime();

 private:
  struct Thread {
    ThreadState state;
    Scheduling got = Scheduling::Normal;
    bool running = false;
    bool slackOwed = false;
  };
  class Calls_;
  Thread& This();

  mutable std::mutex mu_;
  std::set<Scheduling> granted_;
  std::vector<std::string> calls_;
  std::map<std::thread::id, Thread> threads_;
  std::map<std::string, std::thread::id> names_;
  bool runtimeLimited_ = false;
};

}  // namespace platform::sim
