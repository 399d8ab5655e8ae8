// TAPORA_TRACE_SENDS=FILE: when each packet left the worker, for the benchmarks. Kept in memory
// during a run and appended to FILE when the run ends, so that the run itself writes nothing.
// Worker thread. The format is described in bench/playback_bench.py.
#pragma once
#include "platform/input.h"
#include "platform/thread_timing.h"

namespace send_trace {

// Right after the packet was handed to the desktop. Does nothing unless the variable is set.
void Record(const INPUT& packet);

// Appends the run's header and its records to the file, and forgets them.
void WriteRun(const char* worker, platform::Scheduling scheduling);

}  // namespace send_trace
