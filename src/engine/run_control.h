// The run flag, the play index and the worker procedures started by Start.
#pragma once
#include <atomic>
#include <optional>
#include <vector>

#include "platform/thread_timing.h"
#include "platform/types.h"
#include "storage/action_record.h"

// 1 while a run is under way. Written by the window thread and by a worker that ends its run.
extern std::atomic<int> g_bRunning;
// Index of the next record or entry a playback plays.
extern std::atomic<UINT> g_nPlayIndex;
// What a playback plays: the recording or the sequence as it was at Start, copied there on the
// window thread before the worker starts. Only that worker reads it; nothing changes it meanwhile.
extern std::vector<ActionRecord> g_playList;

// Every worker calls this before its first event. A run begun by the start hotkey waits here, in
// slices of 10 ms, until Ctrl and the hotkey's key are up (at most 1 s), so that its first event
// carries no Ctrl, and the run's start tick is taken again when it goes on. A run begun from outside
// waits until no key is down (at most 1 s) where every key can be seen, else 300 ms. A run begun
// otherwise goes on at once. False when the run was stopped meanwhile.
bool WaitForStartKeysUp();

// A worker's run from its first event to its end, however it ends: the thread's name and its
// scheduling for the run (asked for before the run's times are taken, as asking can take a while),
// and the trace of its sends. Worker thread.
class WorkerRun {
 public:
  explicit WorkerRun(const char* threadName);
  ~WorkerRun();
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

 private:
  const char* name_;
  std::optional<platform::TimedRun> timing_;
};

// Modes 0 and 1: a click every interval at the cursor or at the fixed position.
UINT RepeatClickProc(void* pParam);
// Mode 2: replays the recording.
UINT PlayRecordingProc(void* pParam);
// Mode 3: plays the sequence.
UINT PlaySequenceProc(void* pParam);
