#!/usr/bin/env python3
"""Playback timing of Tapora against cnee (Xnee), in one run on one X display.

1. A scripted input of 50 button and key events (left and right clicks, key a to z), with gaps of
   0, 5, 37, 120 and 500 ms in turn, is played by xdotool while cnee records it and the event
   probe (an X client of its own) sees it arrive: that is the input both tools replay.
2. cnee replays its recording; Tapora replays the same events (as the probe saw them, with their
   times in whole milliseconds as the recorder keeps them) through tapora-playback-harness, which
   drives the program's own window, worker and real backends. The probe records each replay.
3. Tapora plays a sequence of 100 left clicks, each followed by 10 slices of 10 ms.
4. Tapora is stopped 20 times in each kind of wait; the harness reports Stop to the worker's end.
5. The real program replays the same recording, loaded through its window (Browse, driven over the
   accessibility bus) and started by Ctrl+F2, with the keys going to another client's window.

With --load N, steps 2 to 5 run twice: quiet, then beside N busy loops at normal priority (one
process each, running through every peer's replay); the two tables print one after the other.

Send-side figures: the harness and the program run with TAPORA_TRACE_SENDS naming a file, where the
program writes, at the end of each run, when each packet left its worker (format in bench/load.py,
read_send_trace). Sent figures are the program's own share; arrived figures add the X server's,
which runs at normal priority. The scheduling each run's worker got is printed with each table.

Due time of an event in a replay: the first event's arrival plus the event's recorded offset; for
Tapora also never sooner than 1 ms after the event before it (one record per step). With a fitted
start, the median of arrival minus offset stands for the pass start instead of the first arrival.
Gap error: the difference between a replayed gap and the recorded one.

Run:  bench/setup.sh && tools/with-xvfb.sh tools/with-a11y-bus.sh /usr/bin/python3 bench/playback_bench.py --load 2
(Debian's own Python, which has pyatspi; --no-program leaves the real program out and needs neither.)"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "program"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from event_log import EventLog  # noqa: E402
from load import Hogs, loadavg, policy_of, read_send_trace  # noqa: E402
from repeat_click_bench import arrival_times_us, percentile  # noqa: E402

GAPS_MS = [0, 5, 37, 120, 500]
# The keys that start the program's run; the probe sees them with the replay.
START_KEYS = ("Control_L", "F2")
# The client that takes the replayed keys, clear of the replayed clicks and of the centred window.
FOCUS_CLIENT_GEOMETRY = (1500, 40, 200, 150)
MESSAGES = {("bpress", "1"): 513, ("brelease", "1"): 514, ("bpress", "3"): 516, ("brelease", "3"): 517,
            ("kpress", None): 256, ("krelease", None): 257}


def script():
    """xdotool commands of the 50 events, away from the program's centred window."""
    cmds = []
    for i in range(50):
        pair, second = divmod(i, 2)
        if i:
            gap = GAPS_MS[i % len(GAPS_MS)]
            if gap:
                cmds += ["sleep", f"{gap / 1000:.3f}"]
        kind = pair % 3
        if kind == 2:
            letter = chr(ord("a") + pair % 26)
            cmds += ["keyup" if second else "keydown", letter]
        else:
            button = "1" if kind == 0 else "3"
            if not second:
                cmds += ["mousemove", str(40 + pair * 17), str(60 + pair * 11)]
            cmds += ["mouseup" if second else "mousedown", button]
    return cmds


def key_events(events):
    return [e for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")]


def summary(values):
    values = [abs(v) for v in values]
    return statistics.median(values), percentile(values, 90), max(values)


def schedule_errors(rec, rep, one_per_step):
    """(due errors ms, due errors against a fitted pass start ms, gap errors ms, gap errors against
    the due times ms) of replayed times against recorded ones (both in µs). Tapora keeps a
    recording's times in whole milliseconds, which alone moves a gap by up to 1 ms from the one
    recorded; the last list leaves that out."""
    n = min(len(rec), len(rep))
    # Each event's due time from the pass start.
    dues, due = [], None
    for i in range(n):
        offset = ((rec[i] - rec[0]) // 1000) * 1000 if one_per_step else rec[i] - rec[0]
        if one_per_step and due is not None:
            offset = max(offset, due + 1000)
        due = offset
        dues.append(due)
    # The pass start is not seen. The first event leaves at it, but that one arrival's error of
    # measurement (up to 1 ms) then moves every other error; the median of arrival minus due time
    # is a start that one event's error does not move.
    fitted = statistics.median(rep[i] - dues[i] for i in range(n))
    errors = [(rep[i] - rep[0] - dues[i]) / 1000 for i in range(n)]
    fitted_errors = [(rep[i] - fitted - dues[i]) / 1000 for i in range(n)]
    gaps = [((rep[i] - rep[i - 1]) - (rec[i] - rec[i - 1])) / 1000 for i in range(1, n)]
    due_gaps = [((rep[i] - rep[i - 1]) - (dues[i] - dues[i - 1])) / 1000 for i in range(1, n)]
    return errors, fitted_errors, gaps, due_gaps


def replay_errors(recorded, replayed, one_per_step):
    """(due errors ms, due errors against a fitted pass start ms, gap errors ms, wrong events) of a
    replay against the recorded input."""
    wrong = sum(1 for a, b in zip(recorded, replayed) if (a.kind, a.detail, a.x, a.y) != (b.kind, b.detail, b.x, b.y))
    wrong += abs(len(recorded) - len(replayed))
    rec, _ = arrival_times_us(recorded)
    rep, _ = arrival_times_us(replayed)
    return (*schedule_errors(rec, rep, one_per_step), wrong)


def record_input(args, workdir):
    out = os.path.join(workdir, "input.xns")
    with EventLog(args.probe, os.path.join(workdir, "input.events")) as log:
        cnee = subprocess.Popen(["cnee", "--record", "--mouse", "--keyboard", "-o", out, "-e",
                                 os.path.join(workdir, "cnee-record.err"), "--seconds-to-record", "10"])
        time.sleep(1.5)
        subprocess.run(["xdotool"] + script(), check=True)
        cnee.wait(timeout=30)
        time.sleep(0.3)
        events = key_events(log.stop())
    if len(events) != 50:
        raise SystemExit(f"the scripted input reached the server as {len(events)} events, not 50")
    return events, out


def run_harness(args, workdir, what, lines, name, trace=None):
    path = os.path.join(workdir, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ)
    if trace:
        env["TAPORA_TRACE_SENDS"] = trace
    with EventLog(args.probe, os.path.join(workdir, name + ".events")) as log:
        out = subprocess.run([args.harness, what, path], check=True, timeout=120, capture_output=True, text=True,
                             env=env).stdout
        time.sleep(0.3)
        return key_events(log.stop()), out


def recorded_records(recorded):
    """(time ms from the first, message, x, y) of each recorded event, as the recorder keeps them."""
    times, _ = arrival_times_us(recorded)
    records = []
    for e, t in zip(recorded, times):
        message = MESSAGES[(e.kind, e.detail if e.kind[0] == "b" else None)]
        x, y = (e.x, e.y) if e.kind[0] == "b" else (0x41 + ord(e.detail) - ord("a"), 0)
        records.append(((t - times[0]) // 1000, message, x, y))
    return records


def last_run(trace, count):
    """(send times µs, scheduling) of the last run in a send trace, its first count packets."""
    runs = read_send_trace(trace)
    if not runs:
        raise SystemExit(f"no run in the send trace {trace}")
    worker, scheduling, sends = runs[-1]
    if len(sends) < count:
        raise SystemExit(f"the send trace {trace} holds {len(sends)} packets, not {count}")
    return [s[0] for s in sends[:count]], scheduling


def replay_tapora(args, workdir, recorded, tag):
    lines = [" ".join(map(str, r)) for r in recorded_records(recorded)]
    trace = os.path.join(workdir, f"harness-{tag}.sends")
    if os.path.exists(trace):
        os.remove(trace)
    events, _ = run_harness(args, workdir, "recording", lines, f"tapora-recording-{tag}", trace)
    sends, scheduling = last_run(trace, len(recorded))
    return events, sends, scheduling


def replay_program(args, workdir, recorded, tag):
    """The real program replays the recording, loaded through its window and started by Ctrl+F2."""
    import x_client
    from focus_client import FocusClient
    from tapora_program import Program
    from test_action_files import ChooserTestCase, action_file, record

    class Window(ChooserTestCase):
        def runTest(self):
            pass

    trace = os.path.join(workdir, f"program-{tag}.sends")
    if os.path.exists(trace):
        os.remove(trace)
    path = os.path.join(workdir, f"program-{tag}.tpr")
    with open(path, "wb") as f:
        f.write(action_file(b"r", [record(x, y, t, m) for t, m, x, y in recorded_records(recorded)]))
    os.environ.update(TAPORA_PROGRAM=args.program, TAPORA_E2E_ARTIFACTS=workdir, TAPORA_TRACE_SENDS=trace)
    try:
        prog = Program(f"program-{tag}")
    finally:
        del os.environ["TAPORA_TRACE_SENDS"]
    client = None
    try:
        window = Window()
        window.prog = prog
        window.browse(path)
        window.wait_until(lambda: window.status() == f"{len(recorded)} 개", 10, "the recording loaded")
        box = prog.control("반복 재생", "check box")
        if box.checked:
            x_client.focus_window(prog.window_id)
            box.press_space()
        window.wait_until(lambda: not box.checked, 5, "the repeat box unticked")
        client = FocusClient(args.focus_client, os.path.join(workdir, f"program-{tag}.client"), FOCUS_CLIENT_GEOMETRY)
        start = prog.button("시작하기")
        with EventLog(args.probe, os.path.join(workdir, f"program-{tag}.events")) as log:
            x_client.hotkey(*START_KEYS)
            window.wait_until(lambda: not start.enabled, 5, "the run started by Ctrl+F2")
            window.wait_until(lambda: start.enabled, 60, "the replay's end")
            time.sleep(0.3)
            events = [e for e in key_events(log.stop()) if e.detail not in START_KEYS]
    finally:
        if client is not None:
            client.stop()
        x_client.request_close(prog.window_id)
        if prog.wait_exit(10) is None:
            prog.kill()
    sends, scheduling = last_run(trace, len(recorded))
    return events, sends, scheduling


def sequence_span(args, workdir):
    lines = [f"{40 + i * 3} {60 + i * 2} 513 1 10" for i in range(100)]
    events, _ = run_harness(args, workdir, "sequence", lines, "tapora-sequence")
    presses = [e for e in events if e.kind == "bpress"]
    if len(presses) != 100:
        raise SystemExit(f"the sequence made {len(presses)} clicks, not 100")
    times, _ = arrival_times_us(presses)
    return (times[-1] - times[0]) / 1e6


def stop_latencies(args, rounds):
    out = subprocess.run([args.harness, "stop-latency", str(rounds)], check=True, timeout=300, capture_output=True,
                         text=True).stdout
    by_kind = {}
    for line in out.splitlines():
        kind, us = line.split()
        by_kind.setdefault(kind, []).append(int(us) / 1000)
    return by_kind


def replay_cnee_watched(args, workdir, xns, tag):
    """cnee's replay, and the scheduling it ran at (read once it has started)."""
    seen = {}

    def watch():
        for _ in range(100):
            time.sleep(0.05)
            out = subprocess.run(["pgrep", "-n", "-x", "cnee"], capture_output=True, text=True).stdout.split()
            if out:
                seen["policy"] = policy_of(int(out[0]))
                return

    watcher = threading.Thread(target=watch)
    watcher.start()
    with EventLog(args.probe, os.path.join(workdir, f"cnee-{tag}.events")) as log:
        subprocess.run(["cnee", "--replay", "-f", xns, "-e", os.path.join(workdir, f"cnee-replay-{tag}.err")],
                       check=True, timeout=60)
        time.sleep(0.3)
        events = key_events(log.stop())
    watcher.join()
    return events, seen.get("policy") or "?"


def measure(args, workdir, recorded, xns, tag):
    """Every peer's replay once, under whatever load runs now."""
    result = {"loadavg_before": loadavg()}
    result["cnee"], result["cnee_policy"] = replay_cnee_watched(args, workdir, xns, tag)
    result["harness"], result["harness_sends"], result["harness_policy"] = replay_tapora(args, workdir, recorded, tag)
    if not args.no_program:
        result["program"], result["program_sends"], result["program_policy"] = replay_program(args, workdir, recorded,
                                                                                             tag)
    result["span"] = sequence_span(args, workdir)
    result["stops"] = stop_latencies(args, args.stops)
    result["loadavg_after"] = loadavg()
    return result


def print_table(title, recorded, r):
    rec, _ = arrival_times_us(recorded)
    columns = []  # (name, (due errors, fitted, gaps), wrong or None)
    *harness, hw = replay_errors(recorded, r["harness"], True)
    columns.append(("harness sent", schedule_errors(rec, r["harness_sends"], True), None))
    columns.append(("harness arrived", harness, hw))
    if "program" in r:
        *program, pw = replay_errors(recorded, r["program"], True)
        columns.append(("program sent", schedule_errors(rec, r["program_sends"], True), None))
        columns.append(("program arrived", program, pw))
    *cnee, cw = replay_errors(recorded, r["cnee"], False)
    columns.append(("cnee arrived", cnee, cw))

    print(f"== {title}; load average {r['loadavg_before']} before, {r['loadavg_after']} after ==")
    print(f"recording playback, 50 events, gaps {GAPS_MS} ms; {os.cpu_count()} CPUs")
    print(f"{'metric (ms)':<38}" + "".join(f"{name:>17}" for name, _, _ in columns))
    for index, label in enumerate(("|error vs due time|, from the first", "|error vs due time|, fitted start",
                                   "|gap error|", "|gap error| vs due times")):
        for name, pick in zip(("median", "p90", "max"), range(3)):
            cells = "".join(f"{summary(errors[index])[pick]:>17.3f}" for _, errors, _ in columns)
            print(f"{label + ' ' + name:<38}{cells}")
    print(f"{'events wrong, missing or extra':<38}" +
          "".join(f"{'-' if w is None else w:>17}" for _, _, w in columns))
    sched = f"harness worker {r['harness_policy']}"
    if "program" in r:
        sched += f", program worker {r['program_policy']}"
    print(f"scheduling: {sched}, cnee {r['cnee_policy']}")
    span = r["span"]
    print(f"sequence of 100 clicks, 10 slices each: first to last {span:.4f} s "
          f"(nominal 9.9 s, {(span - 9.9) / 9.9 * 100:+.3f} %)")
    for kind, values in r["stops"].items():
        m, p, x = summary(values)
        print(f"Stop to the worker's end, {kind} ({len(values)} stops): median {m:.2f} ms, p90 {p:.2f} ms, max {x:.2f} ms")
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harness", default=os.path.join(ROOT, "build", "bench", "tapora-playback-harness"))
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "src", "tapora"))
    ap.add_argument("--probe", default=os.path.join(ROOT, "build", "tools", "event_probe", "tapora-event-probe"))
    ap.add_argument("--focus-client",
                    default=os.path.join(ROOT, "build", "tools", "event_probe", "tapora-focus-client"))
    ap.add_argument("--load", type=int, default=0,
                    help="also measure beside N busy loops at normal priority, after the quiet run (default 0)")
    ap.add_argument("--no-program", action="store_true", help="leave out the real program (no accessibility bus)")
    ap.add_argument("--stops", type=int, default=20, help="stops measured in each kind of wait (default 20)")
    ap.add_argument("--keep", help="directory for the event logs and send traces (default: a temporary one)")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        raise SystemExit("no DISPLAY: run under tools/with-xvfb.sh tools/with-a11y-bus.sh")
    needed = [args.harness, args.probe] + ([] if args.no_program else [args.program, args.focus_client])
    for path in needed:
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build first")

    with tempfile.TemporaryDirectory() as tmp:
        workdir = args.keep or tmp
        os.makedirs(workdir, exist_ok=True)
        recorded, xns = record_input(args, workdir)
        print("quiet ...", file=sys.stderr)
        quiet = measure(args, workdir, recorded, xns, "quiet")
        busy = None
        if args.load:
            print(f"beside {args.load} busy loops ...", file=sys.stderr)
            with Hogs(args.load):
                busy = measure(args, workdir, recorded, xns, f"load{args.load}")
    print_table("quiet", recorded, quiet)
    if busy is not None:
        print_table(f"beside {args.load} busy loops at normal priority", recorded, busy)


if __name__ == "__main__":
    main()
