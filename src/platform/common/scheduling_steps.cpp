/*
 * Asks for a timing worker's scheduling one request at a time, stopping at the first grant, and
 * later undoes it. RestoreScheduling needs the value AskForScheduling returned.
 */
#include "platform/common/scheduling_steps.h"

namespace platform {

const char* SchedulingName(Scheduling scheduling) {
  switch (scheduling) {
    case Scheduling::Realtime:
      return "SCHED_RR";
    case Scheduling::RealtimeKit:
      return "SCHED_RR (RealtimeKit)";
    case Scheduling::RealtimeKitHighPriority:
      return "nice (RealtimeKit)";
    case Scheduling::LowerNice:
      return "nice";
    case Scheduling::Normal:
      break;
  }
  return "SCHED_OTHER";
}

Scheduling AskForScheduling(SchedulingCalls& calls) {
  Scheduling got = Scheduling::Normal;
  if (calls.SetRealtime()) got = Scheduling::Realtime;
  else if (calls.RealtimeKitRealtime()) got = Scheduling::RealtimeKit;
  else if (calls.RealtimeKitHighPriority()) got = Scheduling::RealtimeKitHighPriority;
  else if (calls.LowerNice()) got = Scheduling::LowerNice;
  // Comes last because a change of policy resets the slack, and runs even when every request was
  // refused.
  calls.MinimalTimerSlack();
  return got;
}

void RestoreScheduling(SchedulingCalls& calls, Scheduling got) {
  // Nothing was granted, so there is no policy change to undo.
  if (got == Scheduling::Normal) return;
  calls.SetNormal(got);
  calls.MinimalTimerSlack();
}

}  // namespace platform
