"""What reaches the X server, as tapora-event-probe records it: started before the action under
test, read while it runs and after it stops. Used from the test's own thread only."""

import os
import signal
import subprocess
import time
from dataclasses import dataclass


@dataclass(frozen=True)
class Event:
    kind: str  # bpress, brelease, kpress, krelease (the Wayland probe adds enter, leave, mods, repeat)
    detail: str  # button number or keysym name
    x: int
    y: int
    server_ms: int
    mono_us: int  # CLOCK_MONOTONIC when the probe read it, comparable with time.monotonic()

    @property
    def mono(self):
        return self.mono_us / 1e6


def parse_line(line):
    parts = line.split()
    if len(parts) != 6:
        return None
    kind, detail, x, y, server_ms, mono_us = parts
    return Event(kind, detail, int(x), int(y), int(server_ms), int(mono_us))


class EventLog:
    """Runs the probe into a file; events() reads what it has written so far. args go to the probe
    before its own --out and --ready (the Wayland probe's --title, for instance)."""

    def __init__(self, probe_path, out_path, args=()):
        self.out_path = out_path
        ready = out_path + ".ready"
        for p in (out_path, ready):
            if os.path.exists(p):
                os.remove(p)
        self._stderr = open(out_path + ".stderr", "w")
        self._proc = subprocess.Popen(
            [probe_path, *args, "--out", out_path, "--ready", ready],
            stdout=subprocess.DEVNULL, stderr=self._stderr)
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if self._proc.poll() is not None:
                raise RuntimeError(f"event probe exited with {self._proc.returncode}; see {out_path}.stderr")
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("event probe did not start recording within 10 s")
            time.sleep(0.01)

    def events(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            # A line still being written has no newline yet; leave it for the next read.
            return [e for e in (parse_line(l) for l in f if l.endswith("\n")) if e is not None]

    def presses(self, button=None):
        return [e for e in self.events()
                if e.kind == "bpress" and (button is None or e.detail == str(button))]

    def wait_for(self, predicate, timeout, what):
        """Polls until predicate(events) is true; the events then. Raises AssertionError on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            evs = self.events()
            if predicate(evs):
                return evs
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout} s waiting for {what}; events: {evs[-12:]}")
            time.sleep(0.02)

    def stop(self):
        """Stops the probe (it drains what the server still holds) and returns every event."""
        if self._proc.poll() is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._stderr.close()
        return self.events()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
