// TAPORA_TRACE_SENDS=FILE: when each packet left the worker, for the benchmarks. Kept in memory
// during a run and appended to FILE when the run ends, so that the run itself writes nothing.
// Worker thread. The format is described in bench/playback_bench.py.
#pragma once
#include "platform/input.h"
#include "platform/thread_timing.h"

namespace send_trace {

// At a run's start, before its first send: the memory for the run's records.
void Prepare();

// Right after the worker woke for the sends that follow (before any call that waits for the
// desktop's answer, such as reading the cursor): so the program's own lateness shows apart from
// the desktop's.
void Woke();

// Right after the packet was handed to the desktop. Does nothing unless the variable is set.
void Record(const INPUT& packet);

// Appends the run's header and its records to the file, and forgets them.
void WriteRun(const char* worker, platform::Scheduling scheduling);

}  // namespace send_trace
