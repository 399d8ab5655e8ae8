"""What the benchmarks share: busy loops beside the peers, the program's send trace, and the
scheduling a process's threads got."""

import os
import subprocess
import sys

POLICIES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR", 3: "SCHED_BATCH", 5: "SCHED_IDLE", 6: "SCHED_DEADLINE"}


class Hogs:
    """N busy loops at normal priority (one process each) for the time of a with block."""

    def __init__(self, n):
        self.n = n
        self.procs = []

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(self.n)]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def policy_of(pid, tid=None):
    """The scheduling policy of a process's main thread (or one thread) by name; None once gone."""
    path = f"/proc/{pid}/task/{tid or pid}/sched"
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("policy"):
                    return POLICIES.get(int(line.split(":")[1]), line.split(":")[1].strip())
    except OSError:
        return None
    return None


def read_send_trace(path):
    """The runs in a TAPORA_TRACE_SENDS file, as [(worker, scheduling, [(monotonic_us, fields...)])].

    The program appends one block per run, when the run ends:
        run <worker thread name> <scheduling the worker got, to the end of the line>
        <sent> <woke> key <vk> down|up
        <sent> <woke> mouse 0x<flags> <dx> <dy>
    sent: when the packet had been handed to the X server; woke: when the worker woke for it, before
    any call that waits for the server's answer (a repeat click reads the cursor first). Both are
    CLOCK_MONOTONIC microseconds, the clock of time.monotonic() and of the event probe. Each send is
    returned as (sent, woke, kind, fields...)."""
    runs = []
    if not os.path.exists(path):
        return runs
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "run":
                runs.append((parts[1], " ".join(parts[2:]), []))
            elif runs:
                runs[-1][2].append((int(parts[0]), int(parts[1]), *parts[2:]))
    return runs
