#!/usr/bin/env python3
"""Repeat-click throughput and timing of Tapora against xdotool, in one run on one X display.

Tapora clicks at the cursor (mode 0) every 1/100 s for --seconds; then xdotool clicks
`--repeat seconds*100 --delay 10`, the same nominal run. The event probe (an X client of its own)
records what reaches the server for each. Also measured: time from exec to a mapped window, CPU
while the program sits idle, CPU and peak RSS of each clicker. Prints one table with the ratios
Tapora / xdotool.

With --load N, both clickers run again beside N busy loops at normal priority (one process each),
and a second table follows the quiet one.

Send-side figures: the program runs with TAPORA_TRACE_SENDS naming a file, where it writes at the
run's end when each click left its worker (format in bench/load.py, read_send_trace): the intervals
between sends are the program's, those between arrivals add the X server's delivery; the intervals
between the worker's wakes leave out what the send itself costs. Each table also says which
scheduling the clickers ran at.

Run under a private display:  tools/with-xvfb.sh bench/repeat_click_bench.py --seconds 20 --load 2
The program is driven by the template's geometry (no accessibility bus), as a plain user session
would run it."""

import argparse
import ctypes
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "program"))
import x_client  # noqa: E402  (shared with the end-to-end tests)
from event_log import EventLog  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load import Hogs, loadavg, policy_of, read_send_trace  # noqa: E402

CAPTION = "Tapora v0.97"
TEMPLATE_SIZE = (422, 225)  # dialog units of the main window's client area
# Template rectangles (dialog units) of the controls the benchmark touches.
SECONDS_EDIT = (16, 97, 44, 14)
HUNDREDTHS_EDIT = (86, 97, 22, 14)
START = (7, 204, 127, 14)
STOP = (143, 204, 127, 14)
SPOT = (150, 150)  # where the clicks go: bare root window, far from the centred window
NOMINAL_MS = 10
CLK_TCK = os.sysconf("SC_CLK_TCK")


# --- /proc readings ----------------------------------------------------------------------------

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


# --- Seeing the window map: MapNotify on the root, read the moment it arrives ----------------

class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", _MapEvent), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow",):
            getattr(x, name).restype = ctypes.c_ulong
            getattr(x, name).argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("cannot open the X display (run under tools/with-xvfb.sh)")
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 1)  # drop anything older

    def next_map(self, deadline):
        """(window, monotonic time) of the next top-level window mapped; None after deadline."""
        fd = self.x.XConnectionNumber(self.dpy)
        ev = _XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type == self.MAP_NOTIFY:
                    return ev.xmap.window, time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], min(left, 0.05))

    def close(self):
        self.x.XCloseDisplay(self.dpy)


# --- The program ---------------------------------------------------------------------------------

class Program:
    def __init__(self, path, log_path, trace=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "DBUS_SESSION_BUS_ADDRESS")}
        if trace:
            env["TAPORA_TRACE_SENDS"] = trace
        watcher = MapWatcher()
        self.log = open(log_path, "w")
        try:
            t0 = time.monotonic()
            self.proc = subprocess.Popen([path], env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=subprocess.STDOUT)
            deadline = t0 + 30
            while True:
                mapped = watcher.next_map(deadline)
                if mapped is None:
                    raise SystemExit(f"no window within 30 s; see {log_path}")
                window, when = mapped
                if x_client.xdotool("getwindowname", window) == CAPTION:
                    break
        finally:
            watcher.close()
        self.window_id = window
        self.exec_to_map = when - t0
        self.pid = self.proc.pid
        x, y, w, h = x_client.window_geometry(window)
        self.origin = (x, y)
        self.scale = (w / TEMPLATE_SIZE[0], h / TEMPLATE_SIZE[1])

    def center_of(self, rect):
        x, y, w, h = rect
        return (round(self.origin[0] + (x + w / 2) * self.scale[0]),
                round(self.origin[1] + (y + h / 2) * self.scale[1]))

    def type_into(self, rect, text):
        x_client.click_at(*self.center_of(rect))
        x_client.key("ctrl+a")
        x_client.xdotool("type", "--delay", 20, text)

    def set_interval_hundredths(self, n):
        x_client.focus_window(self.window_id)
        # Hundredths first: 0 and 0 together is refused.
        self.type_into(HUNDREDTHS_EDIT, str(n))
        self.type_into(SECONDS_EDIT, "0")

    def start(self, spot):
        # Away from the button at once, so the clicks go to the bare root window.
        x, y = self.center_of(START)
        x_client.xdotool("mousemove", x, y, "click", 1, "mousemove", *spot)

    def stop(self):
        x_client.xdotool("mousemove", *self.center_of(STOP), "click", 1)

    def close(self):
        x_client.request_close(self.window_id)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# --- Click statistics ----------------------------------------------------------------------------

def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    k = (len(s) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


SERVER_MS_WRAP = 1 << 32


def arrival_times_us(presses):
    """When each press reached the server, in CLOCK_MONOTONIC microseconds.

    The server stamps an event with its own CLOCK_MONOTONIC, truncated to the millisecond (Xorg and
    Xvfb on Linux), so the press happened in [server_ms, server_ms + 1 ms). The probe's read time
    bounds it from above and is the finer of the two when the probe is prompt; when it was not (the
    probe waited for a processor), the millisecond bound caps the error. If the two clocks do not
    agree (another kind of server), only the probe's read time is used. Returns (times, source)."""
    times = []
    for p in presses:
        read_ms = p.mono_us // 1000
        server_us = (read_ms - (read_ms - p.server_ms) % SERVER_MS_WRAP) * 1000  # undo the 32-bit wrap
        if not 0 <= p.mono_us - server_us < 1_000_000:
            return [p.mono_us for p in presses], "probe read time (server clock differs)"
        times.append(min(p.mono_us, server_us + 999))
    return times, "server time, refined by the probe's read time"


def fitted_drift_percent(times_us):
    """Drift of the clicks' pace against the nominal interval, in %: the slope of a least-squares line
    through (click index, arrival time). Unlike the first-to-last span, one late click at either
    end of the run barely moves it."""
    n = len(times_us)
    mean_i = (n - 1) / 2
    mean_t = sum(times_us) / n
    slope = (sum((i - mean_i) * (t - mean_t) for i, t in enumerate(times_us))
             / sum((i - mean_i) ** 2 for i in range(n)))
    return (slope / 1000 - NOMINAL_MS) / NOMINAL_MS * 100


def interval_errors_ms(times_us):
    return [abs((b - a) / 1000 - NOMINAL_MS) for a, b in zip(times_us, times_us[1:])]


def click_stats(presses, seconds):
    """Metrics of one clicker's run from its button presses (server time for the count, arrival
    times for the pace and the intervals)."""
    if len(presses) < 2:
        raise SystemExit(f"only {len(presses)} clicks recorded")
    first = presses[0].server_ms
    in_window = [p for p in presses if (p.server_ms - first) % SERVER_MS_WRAP < seconds * 1000]
    nominal = seconds * 1000 // NOMINAL_MS
    times, source = arrival_times_us(presses)
    errors = [abs((b - a) / 1000 - NOMINAL_MS) for a, b in zip(times, times[1:])]
    # A gap of k whole intervals between two presses means k - 1 clicks that never went out: the
    # clicker dropped them after a stall instead of sending them late in a burst.
    window_times = times[:len(in_window)]
    dropped = sum(max(0, int((b - a) / 1000 // NOMINAL_MS) - 1) for a, b in zip(window_times, window_times[1:]))
    return {
        "clicks": len(presses),
        "rate": len(in_window) / seconds,
        "dropped": dropped,
        "lost": nominal - len(in_window) - dropped,
        "drift": fitted_drift_percent(times),
        "p50": percentile(errors, 50),
        "p99": percentile(errors, 99),
        "timing": source,
    }


def stall_later(pid, after_s, stall_ms):
    """Stops the process for stall_ms after after_s, as a busy or suspended host would."""
    def stall():
        os.kill(pid, signal.SIGSTOP)
        time.sleep(stall_ms / 1000)
        os.kill(pid, signal.SIGCONT)
    timer = threading.Timer(after_s, stall)
    timer.start()
    return timer


def run_tapora(args, workdir):
    startups = []
    for i in range(args.launches - 1):
        p = Program(args.program, os.path.join(workdir, f"tapora-launch{i}.log"))
        startups.append(p.exec_to_map)
        p.close()

    trace = os.path.join(workdir, f"tapora-{args.tag}.sends")
    if os.path.exists(trace):
        os.remove(trace)
    prog = Program(args.program, os.path.join(workdir, f"tapora-{args.tag}.log"), trace)
    startups.append(prog.exec_to_map)
    try:
        time.sleep(1)  # let start-up work settle before measuring idle
        idle0 = cpu_seconds(prog.pid)
        time.sleep(args.idle_seconds)
        idle = cpu_seconds(prog.pid) - idle0

        prog.set_interval_hundredths(1)
        x_client.move_pointer(*SPOT)
        with EventLog(args.probe, os.path.join(workdir, f"tapora-{args.tag}.events")) as log:
            cpu0 = cpu_seconds(prog.pid)
            prog.start(SPOT)
            evs = log.wait_for(lambda e: any(x.kind == "bpress" and (x.x, x.y) == SPOT for x in e), 10,
                               "Tapora's first click at the cursor (is the interval set?)")
            first = next(x for x in evs if x.kind == "bpress" and (x.x, x.y) == SPOT)
            if args.stall_ms:
                stall_later(prog.pid, args.seconds / 2, args.stall_ms)
            time.sleep(max(0.0, first.mono + args.seconds + 0.05 - time.monotonic()))
            prog.stop()
            stop_at = prog.center_of(STOP)
            log.wait_for(lambda e: any(x.kind == "brelease" and (x.x, x.y) == stop_at for x in e), 10,
                         "the click on Stop")
            time.sleep(0.2)
            cpu = cpu_seconds(prog.pid) - cpu0
            events = log.stop()
        rss = peak_rss_kb(prog.pid)
    finally:
        prog.close()

    presses = [e for e in events if e.kind == "bpress" and (e.x, e.y) == SPOT]
    stats = click_stats(presses, args.seconds)
    if stats["p50"] > 5 * NOMINAL_MS:
        raise SystemExit("Tapora did not click every 1/100 s: the interval was not set")
    stats.update(cpu=cpu, rss_mb=rss / 1024, startup_ms=statistics.median(startups) * 1000,
                 idle_cpu=idle)
    # The run's trace is written when the run ends, before the program closes.
    runs = read_send_trace(trace)
    if not runs:
        raise SystemExit(f"no run in the send trace {trace}")
    _, stats["policy"], sends = runs[-1]
    sent_errors = interval_errors_ms([s[0] for s in sends])
    woke_errors = interval_errors_ms([s[1] for s in sends])
    stats.update(sent_p50=percentile(sent_errors, 50), sent_p99=percentile(sent_errors, 99),
                 sent_max=max(sent_errors), woke_p99=percentile(woke_errors, 99), woke_max=max(woke_errors))
    # From the wake to the send: the cursor's round trip to the server, and the send itself.
    to_send = [(s[0] - s[1]) / 1000 for s in sends]
    stats.update(to_send_p99=percentile(to_send, 99), to_send_max=max(to_send))
    return stats


def run_xdotool(args, workdir):
    n = args.seconds * 1000 // NOMINAL_MS
    x_client.move_pointer(*SPOT)
    with EventLog(args.probe, os.path.join(workdir, f"xdotool-{args.tag}.events")) as log:
        proc = subprocess.Popen(["xdotool", "click", "--repeat", str(n), "--delay", str(NOMINAL_MS), "1"])
        time.sleep(0.1)
        policy = policy_of(proc.pid) or "?"
        if args.stall_ms:
            stall_later(proc.pid, args.seconds / 2, args.stall_ms)
        deadline = time.monotonic() + args.seconds * 4 + 30
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                raise SystemExit("xdotool did not finish")
            time.sleep(0.05)
        proc.returncode = os.waitstatus_to_exitcode(status)
        time.sleep(0.2)
        events = log.stop()
    presses = [e for e in events if e.kind == "bpress" and (e.x, e.y) == SPOT]
    stats = click_stats(presses, args.seconds)
    stats.update(cpu=usage.ru_utime + usage.ru_stime, rss_mb=usage.ru_maxrss / 1024,
                 startup_ms=None, idle_cpu=None, policy=policy, sent_p50=None, sent_p99=None, sent_max=None,
                 woke_p99=None, woke_max=None, to_send_p99=None, to_send_max=None)
    return stats


def table(t, x, seconds):
    rows = [
        ("clicks recorded", "clicks", "{:.0f}"),
        (f"clicks/s in the first {seconds} s (nominal 100)", "rate", "{:.2f}"),
        ("clicks dropped after a stall", "dropped", "{:.0f}"),
        (f"clicks lost otherwise vs nominal {seconds * 100}", "lost", "{:.0f}"),
        ("drift of the pace, % of 10 ms (fitted)", "drift", "{:+.4f}"),
        ("|interval - 10 ms| p50, ms", "p50", "{:.3f}"),
        ("|interval - 10 ms| p99, ms", "p99", "{:.3f}"),
        ("|interval - 10 ms| between sends p50, ms", "sent_p50", "{:.3f}"),
        ("|interval - 10 ms| between sends p99, ms", "sent_p99", "{:.3f}"),
        ("|interval - 10 ms| between sends max, ms", "sent_max", "{:.3f}"),
        ("|interval - 10 ms| between wakes p99, ms", "woke_p99", "{:.3f}"),
        ("|interval - 10 ms| between wakes max, ms", "woke_max", "{:.3f}"),
        ("wake to send p99, ms", "to_send_p99", "{:.3f}"),
        ("wake to send max, ms", "to_send_max", "{:.3f}"),
        ("CPU user+sys while clicking, s", "cpu", "{:.2f}"),
        ("CPU per 1000 clicks, ms", "cpu_per_k", "{:.1f}"),
        ("peak RSS (VmHWM), MB", "rss_mb", "{:.1f}"),
        ("exec to mapped window, ms (median)", "startup_ms", "{:.0f}"),
        ("CPU while idle for the idle period, s", "idle_cpu", "{:.3f}"),
    ]
    for s in (t, x):
        s["cpu_per_k"] = s["cpu"] / s["clicks"] * 1e6
    out = [f"{'metric':<46} {'Tapora':>12} {'xdotool':>12} {'ratio':>8}"]
    for label, key, fmt in rows:
        a, b = t.get(key), x.get(key)
        cell = lambda v: fmt.format(v) if v is not None else "-"
        ratio = f"{a / b:.2f}" if a is not None and b not in (None, 0) else "-"
        out.append(f"{label:<46} {cell(a):>12} {cell(b):>12} {ratio:>8}")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=int, default=60, help="nominal length of each clicking run (default 60)")
    ap.add_argument("--idle-seconds", type=float, default=5, help="idle CPU measurement (default 5)")
    ap.add_argument("--launches", type=int, default=3, help="start-ups timed, median reported (default 3)")
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "src", "tapora"))
    ap.add_argument("--probe", default=os.path.join(ROOT, "build", "tools", "event_probe", "tapora-event-probe"))
    ap.add_argument("--stall-ms", type=int, default=0,
                    help="stop each clicker (SIGSTOP) for this long halfway through its run (default 0)")
    ap.add_argument("--load", type=int, default=0,
                    help="also measure beside N busy loops at normal priority, after the quiet run (default 0)")
    ap.add_argument("--keep", help="directory for the event logs and send traces (default: a temporary one)")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        raise SystemExit("no DISPLAY: run under tools/with-xvfb.sh")
    for path in (args.program, args.probe):
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build first")

    results = []
    with tempfile.TemporaryDirectory() as tmp:
        workdir = args.keep or tmp
        os.makedirs(workdir, exist_ok=True)
        for load in [0] + ([args.load] if args.load else []):
            args.tag = f"load{load}" if load else "quiet"
            before = loadavg()
            with Hogs(load):
                print(f"Tapora ({args.tag}): mode 0, 1/100 s, {args.seconds} s ...", file=sys.stderr)
                t = run_tapora(args, workdir)
                print(f"xdotool ({args.tag}): click --repeat {args.seconds * 100} --delay 10 ...", file=sys.stderr)
                x = run_xdotool(args, workdir)
            results.append((load, before, loadavg(), t, x))
    for load, before, after, t, x in results:
        title = f"beside {load} busy loops at normal priority" if load else "quiet"
        print(f"== {title}; load average {before} before, {after} after ==")
        print(f"repeat clicking, nominal every 10 ms for {args.seconds} s, {os.cpu_count()} CPUs, "
              f"idle period {args.idle_seconds:g} s; arrival times from the {t['timing']}")
        print(table(t, x, args.seconds))
        print(f"scheduling: Tapora's worker {t['policy']}, xdotool {x['policy']}")
        print()


if __name__ == "__main__":
    main()
