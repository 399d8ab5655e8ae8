/*
 * Answers the scheduling requests of timed runs from a set of granted steps instead of the
 * operating system, and records them by name. Begin and End pass a Calls_ object to
 * AskForScheduling and RestoreScheduling, so the order of requests is decided there and only the
 * answers here. One mutex guards all state, which is kept per thread id with a second map from
 * name to id.
 */
#include "platform/sim/sim_timing.h"

#include "platform/common/scheduling_steps.h"

namespace platform::sim {

// The requests answered from the script; made with the lock held.
class Timing::Calls_ final : public SchedulingCalls {
 public:
  Calls_(Timing& timing, Thread& thread) : timing_(timing), thread_(thread) {}
  bool SetRealtime() override { return Ask("SetRealtime", Scheduling::Realtime); }
  bool RealtimeKitRealtime() override { return Ask("RealtimeKitRealtime", Scheduling::RealtimeKit); }
  bool RealtimeKitHighPriority() override { return Ask("RealtimeKitHighPriority", Scheduling::RealtimeKitHighPriority); }
  bool LowerNice() override { return Ask("LowerNice", Scheduling::LowerNice); }
  void SetNormal(Scheduling) override {
    timing_.calls_.emplace_back("SetNormal");
    thread_.state.scheduling = Scheduling::Normal;
    // As the kernel does when the policy changes.
    thread_.state.minimalSlack = false;
  }
  void MinimalTimerSlack() override {
    timing_.calls_.emplace_back("MinimalTimerSlack");
    thread_.state.minimalSlack = true;
  }

 private:
  // The call is recorded before the grant is looked up, so refused requests show in Calls() too. A
  // grant clears minimalSlack, which then needs a new MinimalTimerSlack or KeepTimerSlack.
  bool Ask(const char* call, Scheduling step) {
    timing_.calls_.emplace_back(call);
    if (timing_.granted_.count(step) == 0) return false;
    thread_.state.scheduling = step;
    thread_.state.minimalSlack = false;
    return true;
  }
  Timing& timing_;
  Thread& thread_;
};

Timing& Timing::Get() {
  static Timing timing;
  return timing;
}

void Timing::Reset() {
  std::lock_guard lock(mu_);
  granted_.clear();
  calls_.clear();
  threads_.clear();
  names_.clear();
  runtimeLimited_ = false;
}

void Timing::Grant(Scheduling step, bool granted) {
  std::lock_guard lock(mu_);
  if (granted) granted_.insert(step);
  else granted_.erase(step);
}

std::vector<std::string> Timing::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::optional<Timing::ThreadState> Timing::Named(const std::string& name) const {
  std::lock_guard lock(mu_);
  const auto id = names_.find(name);
  if (id == names_.end()) return std::nullopt;
  // at() finds the entry because Begin fills both maps under one lock and Reset clears both.
  return threads_.at(id->second).state;
}

bool Timing::RuntimeLimited() const {
  std::lock_guard lock(mu_);
  return runtimeLimited_;
}

// Call with mu_ held. The first use by a thread creates its entry with the default state.
Timing::Thread& Timing::This() { return threads_[std::this_thread::get_id()]; }

Scheduling Timing::Begin(const char* name) {
  std::lock_guard lock(mu_);
  Thread& thread = This();
  thread.state.name = name;
  names_[name] = std::this_thread::get_id();
  Calls_ calls(*this, thread);
  // A second Begin without an End first gives back what the earlier one got.
  if (thread.running) RestoreScheduling(calls, thread.got);
  thread.got = AskForScheduling(calls);
  thread.running = true;
  return thread.got;
}

void Timing::End() {
  std::lock_guard lock(mu_);
  Thread& thread = This();
  if (!thread.running) return;
  Calls_ calls(*this, thread);
  RestoreScheduling(calls, thread.got);
  thread.running = false;
}

void Timing::KeepTimerSlack() {
  std::lock_guard lock(mu_);
  Thread& thread = This();
  if (!thread.slackOwed) return;
  thread.slackOwed = false;
  thread.state.minimalSlack = true;
}

void Timing::LimitRuntime() {
  std::lock_guard lock(mu_);
  runtimeLimited_ = true;
}

// Runs on behalf of other threads, so it only marks the slack as owed; each worker settles that in
// its own KeepTimerSlack. Workers that got a nice level are passed over, and got is left alone, so
// End still restores from the original grant.
void Timing::DropRealtime() {
  std::lock_guard lock(mu_);
  for (auto& [id, thread] : threads_) {
    const Scheduling s = thread.state.scheduling;
    if (!thread.running || (s != Scheduling::Realtime && s != Scheduling::RealtimeKit)) continue;
    thread.state.scheduling = Scheduling::Normal;
    thread.state.minimalSlack = false;
    thread.slackOwed = true;
  }
}

}  // namespace platform::sim
