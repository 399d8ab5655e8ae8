#!/usr/bin/python3
"""Recording: Tapora against cnee (Xnee), in one run on one X display.

For each recorder: a burst of --clicks left clicks injected through XTest as fast as it takes them
(one connection, no pause, one XSync at the end) at a bare spot of the root window, and how many of
the 2 x clicks button events the recorder kept. For Tapora also the CPU it takes while recording
with no input for --idle-seconds, and for cnee the same.

Run:  bench/setup.sh
      tools/with-xvfb.sh tools/with-a11y-bus.sh bench/record_bench.py
The program's file chooser and message box are answered through the accessibility bus, as the
end-to-end tests do."""

import argparse
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "program"))
import program_dialogs  # noqa: E402  (shared with the end-to-end tests)
import x_client  # noqa: E402
from tapora_program import Program  # noqa: E402

SPOT = (150, 150)  # bare root window, far from the centred window
CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


class Burst:
    """XTest clicks on a connection of the benchmark's own."""

    def __init__(self):
        self.x = x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.t = t = ctypes.cdll.LoadLibrary("libXtst.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(None)

    def clicks(self, n, spot):
        self.t.XTestFakeMotionEvent(self.dpy, 0, spot[0], spot[1], 0)
        started = time.monotonic()
        for _ in range(n):
            self.t.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
            self.t.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x.XSync(self.dpy, 0)
        return time.monotonic() - started

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def run_tapora(args, workdir):
    os.environ.setdefault("TAPORA_PROGRAM", args.program)
    os.environ.setdefault("TAPORA_E2E_ARTIFACTS", workdir)
    prog = Program("bench-record")
    try:
        path = os.path.join(workdir, "burst.tpr")
        prog.button("찾아보기").click()
        program_dialogs.choose_file(prog, path)
        prog.button("레코딩 시작").click()
        status = prog.label("레코딩 수")
        deadline = time.monotonic() + 5
        while status.text() != "레코딩 중...":
            if time.monotonic() > deadline:
                raise RuntimeError("recording did not start")
            time.sleep(0.05)
        time.sleep(0.5)
        cpu0 = cpu_seconds(prog.proc.pid)
        time.sleep(args.idle_seconds)
        idle_cpu = cpu_seconds(prog.proc.pid) - cpu0

        burst = Burst()
        inject_s = burst.clicks(args.clicks, SPOT)
        burst.close()
        time.sleep(2)  # let the recording catch up before F10
        x_client.key("F10")
        program_dialogs.wait_message_box(prog, timeout=30).press()
        deadline = time.monotonic() + 30
        while not status.text().endswith(" 개"):
            if time.monotonic() > deadline:
                raise RuntimeError("the recording was not saved")
            time.sleep(0.05)
        with open(path, "rb") as f:
            data = f.read()
        count = struct.unpack_from("<I", data, 4)[0]
        kept = 0
        for i in range(count):
            x, y, _t, message, _d, _r = struct.unpack_from("<iiIIiI", data, 8 + 24 * i)
            if (x, y) == SPOT and message in (513, 514):
                kept += 1
        return {"kept": kept, "idle_cpu": idle_cpu, "inject_s": inject_s}
    finally:
        prog.kill()


def run_cnee(args, workdir):
    out = os.path.join(workdir, "cnee.xns")
    seconds = int(args.idle_seconds) + 20
    proc = subprocess.Popen(["cnee", "--record", "--mouse", "--seconds-to-record", str(seconds), "-o", out,
                             "-e", os.path.join(workdir, "cnee.err")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)  # cnee says nothing when it is ready
    cpu0 = cpu_seconds(proc.pid)
    time.sleep(args.idle_seconds)
    idle_cpu = cpu_seconds(proc.pid) - cpu0
    burst = Burst()
    inject_s = burst.clicks(args.clicks, SPOT)
    burst.close()
    proc.wait(timeout=seconds + 30)
    kept = 0
    with open(out, errors="replace") as f:
        for line in f:
            fields = line.strip().split(",")
            # One line per device; the core pointer's carries each click once.
            if len(fields) >= 10 and fields[1] in ("4", "5") and fields[4] == "1" and fields[-1] == "Virtual core pointer":
                kept += 1
    return {"kept": kept, "idle_cpu": idle_cpu, "inject_s": inject_s}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clicks", type=int, default=2000, help="clicks in the burst (default 2000)")
    ap.add_argument("--idle-seconds", type=float, default=60, help="CPU measured with no input (default 60)")
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "src", "tapora"))
    ap.add_argument("--keep", help="directory for the logs and files (default: a temporary one)")
    args = ap.parse_args()
    workdir = args.keep or tempfile.mkdtemp(prefix="tapora-record-bench-")
    os.makedirs(workdir, exist_ok=True)

    t = run_tapora(args, workdir)
    c = run_cnee(args, workdir)
    events = 2 * args.clicks
    print(f"burst: {args.clicks} clicks = {events} button events; injected in {t['inject_s']:.3f} s (Tapora run), "
          f"{c['inject_s']:.3f} s (cnee run)")
    print(f"| {'':30} | {'Tapora':>10} | {'cnee':>10} |")
    print(f"|{'-' * 32}|{'-' * 12}|{'-' * 12}|")
    print(f"| {'button events kept':30} | {t['kept']:>10} | {c['kept']:>10} |")
    print(f"| {'button events lost':30} | {events - t['kept']:>10} | {events - c['kept']:>10} |")
    idle = f"CPU idle, % of a core ({args.idle_seconds:g} s)"
    print(f"| {idle:30} | {100 * t['idle_cpu'] / args.idle_seconds:>10.2f} | "
          f"{100 * c['idle_cpu'] / args.idle_seconds:>10.2f} |")


if __name__ == "__main__":
    main()
