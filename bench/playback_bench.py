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

Due time of an event in a replay: the first event's arrival plus the event's recorded offset; for
Tapora also never sooner than 1 ms after the event before it (one record per step). Gap error: the
difference between a replayed gap and the recorded one.

Run:  bench/setup.sh && tools/with-xvfb.sh bench/playback_bench.py"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "program"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from event_log import EventLog  # noqa: E402
from repeat_click_bench import arrival_times_us, percentile  # noqa: E402

GAPS_MS = [0, 5, 37, 120, 500]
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


def replay_errors(recorded, replayed, one_per_step):
    """(due errors ms, gap errors ms, wrong events) of a replay against the recorded input."""
    wrong = sum(1 for a, b in zip(recorded, replayed) if (a.kind, a.detail, a.x, a.y) != (b.kind, b.detail, b.x, b.y))
    wrong += abs(len(recorded) - len(replayed))
    rec, _ = arrival_times_us(recorded)
    rep, _ = arrival_times_us(replayed)
    n = min(len(rec), len(rep))
    due, errors, gaps = None, [], []
    for i in range(n):
        offset = ((rec[i] - rec[0]) // 1000) * 1000 if one_per_step else rec[i] - rec[0]
        d = rep[0] + offset
        if one_per_step and due is not None:
            d = max(d, due + 1000)
        due = d
        errors.append((rep[i] - due) / 1000)
        if i:
            gaps.append(((rep[i] - rep[i - 1]) - (rec[i] - rec[i - 1])) / 1000)
    return errors, gaps, wrong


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


def replay_cnee(args, workdir, xns):
    with EventLog(args.probe, os.path.join(workdir, "cnee.events")) as log:
        subprocess.run(["cnee", "--replay", "-f", xns, "-e", os.path.join(workdir, "cnee-replay.err")],
                       check=True, timeout=60)
        time.sleep(0.3)
        return key_events(log.stop())


def run_harness(args, workdir, what, lines, name):
    path = os.path.join(workdir, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    with EventLog(args.probe, os.path.join(workdir, name + ".events")) as log:
        out = subprocess.run([args.harness, what, path], check=True, timeout=120, capture_output=True, text=True).stdout
        time.sleep(0.3)
        return key_events(log.stop()), out


def replay_tapora(args, workdir, recorded):
    times, _ = arrival_times_us(recorded)
    lines = []
    for e, t in zip(recorded, times):
        message = MESSAGES[(e.kind, e.detail if e.kind[0] == "b" else None)]
        x, y = (e.x, e.y) if e.kind[0] == "b" else (0x41 + ord(e.detail) - ord("a"), 0)
        lines.append(f"{(t - times[0]) // 1000} {message} {x} {y}")
    events, _ = run_harness(args, workdir, "recording", lines, "tapora-recording")
    return events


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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harness", default=os.path.join(ROOT, "build", "bench", "tapora-playback-harness"))
    ap.add_argument("--probe", default=os.path.join(ROOT, "build", "tools", "event_probe", "tapora-event-probe"))
    ap.add_argument("--stops", type=int, default=20, help="stops measured in each kind of wait (default 20)")
    ap.add_argument("--keep", help="directory for the event logs (default: a temporary one)")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        raise SystemExit("no DISPLAY: run under tools/with-xvfb.sh")
    for path in (args.harness, args.probe):
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build first")

    with tempfile.TemporaryDirectory() as tmp:
        workdir = args.keep or tmp
        os.makedirs(workdir, exist_ok=True)
        recorded, xns = record_input(args, workdir)
        cnee = replay_cnee(args, workdir, xns)
        tapora = replay_tapora(args, workdir, recorded)
        span = sequence_span(args, workdir)
        stops = stop_latencies(args, args.stops)

    te, tg, tw = replay_errors(recorded, tapora, True)
    ce, cg, cw = replay_errors(recorded, cnee, False)
    print(f"recording playback, 50 events, gaps {GAPS_MS} ms; {os.cpu_count()} CPUs")
    print(f"{'metric (ms)':<40} {'Tapora':>9} {'cnee':>9} {'cnee/Tapora':>12}")
    for label, a, b in (("|error vs due time|", summary(te), summary(ce)), ("|gap error|", summary(tg), summary(cg))):
        for name, x, y in zip(("median", "p90", "max"), a, b):
            ratio = f"{y / x:.1f}" if x else "-"
            print(f"{label + ' ' + name:<40} {x:>9.3f} {y:>9.3f} {ratio:>12}")
    print(f"{'events wrong, missing or extra':<40} {tw:>9} {cw:>9}")
    print(f"sequence of 100 clicks, 10 slices each: first to last {span:.4f} s "
          f"(nominal 9.9 s, {(span - 9.9) / 9.9 * 100:+.3f} %)")
    for kind, values in stops.items():
        m, p, x = summary(values)
        print(f"Stop to the worker's end, {kind} ({len(values)} stops): median {m:.2f} ms, p90 {p:.2f} ms, max {x:.2f} ms")


if __name__ == "__main__":
    main()
