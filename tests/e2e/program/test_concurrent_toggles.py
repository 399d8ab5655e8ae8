"""Toggle calls that reach the program together, in bursts, during a run: the program keeps one worker
thread at most the whole time, and afterwards its stop key stops the run, nothing stays held and the
bus still answers. A start that waited for the last run's worker while it ran the calls posted
meanwhile once let one of them start a second worker, and the window thread then waited for ever."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import threading
import time

import x_client
from event_log import EventLog
from focus_client import FocusClient
from tapora_program import artifacts_dir, probe_path
from test_action_files import ChooserTestCase, action_file, record
from test_remote_control import OBJECT, SERVICE, bus_call, later_than, tapora

WORKERS = ("tapora-click", "tapora-play")
BURSTS = 20
CALLS_PER_BURST = 3
VK_SHIFT, VK_A, VK_B = 0x10, 65, 66
# The focus client's window: the clicks land in it and the replay's keys go to it.
CLIENT = (100, 100, 200, 200)


def holding_shift_recording():
    """Shift held for 2 s with A and B tapped under it; the pass then loops after the repeat gap."""
    records = [record(VK_SHIFT, 0, 0, 256)]
    for i, t in enumerate(range(100, 1900, 300)):
        vk = VK_A if i % 2 == 0 else VK_B
        records += [record(vk, 0, t, 256), record(vk, 0, t + 30, 257)]
    return records + [record(VK_SHIFT, 0, 2000, 257)]


PF_EXITING = 0x4


def worker_threads(pid, live_only=False):
    """{tid: name} of the program's worker threads. With live_only, only those not yet exiting: the
    kernel lets a join return before the thread lets go of the process's memory, so one that has
    ended lingers in /proc a moment, marked exiting (and later with vsize 0)."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return found
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:  # ended meanwhile
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        flags, vsize = int(fields[6]), int(fields[20])
        live = vsize > 0 and not flags & PF_EXITING
        if name in WORKERS and (live or not live_only):
            found[int(tid)] = name
    return found


class WorkerSampler:
    """Samples the program's threads on a thread of its own until stopped; keeps the first sample
    that found more than one worker."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = 0
        self.with_one = 0
        self.doubled = None  # (sample number, {tid: name})
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._done.is_set():
            found = worker_threads(self.pid, live_only=True)
            self.samples += 1
            if len(found) == 1:
                self.with_one += 1
            elif len(found) > 1 and self.doubled is None:
                self.doubled = (self.samples, found)
            self._done.wait(0.002)

    def stop(self):
        self._done.set()
        self._thread.join()


def toggle_together(n):
    """n Toggle calls sent together: each dbus-send waits, loaded, for one line on its input, and
    all get theirs at once. Each one's (exit code, stderr) once all have ended."""
    call = f"read _ && exec dbus-send --session --print-reply --reply-timeout=5000 --dest={SERVICE} {OBJECT} {SERVICE}.Toggle"
    procs = [subprocess.Popen(["sh", "-c", call], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True) for _ in range(n)]
    for p in procs:
        p.stdin.write("\n")
        p.stdin.flush()
    results = []
    for p in procs:
        _, err = p.communicate(timeout=15)
        results.append((p.returncode, err.strip()))
    return results


def running():
    return bus_call("org.freedesktop.DBus.Properties.Get", "string:" + SERVICE,
                    "string:Running").stdout.split() == ["variant", "boolean", "true"]


class ConcurrentToggleTest(ChooserTestCase):
    def setUp(self):
        # Each case starts a program of its own.
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start_run(self):
        done = bus_call(f"{SERVICE}.Start")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_until(running, 5, "a run going")

    def test_bursts_of_toggles_during_a_run_leave_one_worker_and_a_working_stop_key(self):
        shift = x_client.keycode_of("Shift_L")
        for case in ("repeat-click", "replay"):
            with self.subTest(case), contextlib.ExitStack() as cleanups:
                self.prog = self.start_program(case)
                cleanups.callback(self.prog.kill)
                if case == "repeat-click":
                    self.prog.set_interval_preset(1)  # a tenth of a second
                    going = lambda: len([e for e in log.presses() if e.mono > since]) >= 2
                else:
                    records = holding_shift_recording()
                    with open(self.path("shift.tpr"), "wb") as f:
                        f.write(action_file(b"r", records))
                    self.browse(self.path("shift.tpr"))
                    self.wait_until(lambda: self.status() == f"{len(records)} 개", 5, "the recording loaded")
                    self.assertTrue(self.prog.control("반복 재생", "check box").checked, "the replay loops")
                    going = lambda: shift in x_client.held_down()[0]
                client = FocusClient(os.environ["TAPORA_FOCUS_CLIENT"], f"{artifacts_dir()}/{case}.client", CLIENT)
                cleanups.callback(client.stop)
                x_client.move_pointer(*client.inside())
                log = EventLog(probe_path(), f"{artifacts_dir()}/concurrent-toggles-{case}.events")
                cleanups.callback(log.stop)
                sampler = WorkerSampler(self.prog.proc.pid)
                cleanups.callback(sampler.stop)

                since = time.monotonic()
                self.start_run()
                self.wait_until(going, 10, "the run under way")
                for burst in range(1, BURSTS + 1):
                    # Each burst finds a run going: one that the last left stopped starts again (a
                    # Start during a run does nothing).
                    self.start_run()
                    answers = toggle_together(CALLS_PER_BURST)
                    # Bursts a moment apart; the sampler looks between them, once the calls posted have run.
                    time.sleep(0.1)
                    self.assertIsNone(sampler.doubled, f"more than one worker (sample, threads) by burst {burst}")
                    self.assertEqual(answers, [(0, "")] * CALLS_PER_BURST, f"the calls of burst {burst} answered")

                self.start_run()
                since = time.monotonic()
                self.wait_until(going, 10, "the run under way after the bursts")

                x_client.hotkey("Control_L", "F3")
                self.wait_until(lambda: worker_threads(self.prog.proc.pid) == {}, 5, "no worker thread after Ctrl+F3")
                sampler.stop()
                self.assertIsNone(sampler.doubled, "more than one worker (sample, threads)")
                self.assertGreater(sampler.with_one, 0, "the sampler saw the run's worker")
                self.wait_until(lambda: x_client.held_down() == ([], []), 5, "nothing held after Ctrl+F3")
                events = log.stop()
                # The stop key's moment: its keys let go, as the hotkeys' own test takes it.
                ctrl_up = [e.server_ms for e in events if e.kind == "krelease" and e.detail == "Control_L"]
                self.assertEqual(len(ctrl_up), 1, "the probe saw Ctrl+F3")
                run_presses = [e for e in events if e.kind in ("bpress", "kpress") and e.detail not in ("Control_L", "F3")]
                self.assertGreater(len(run_presses), 0, "the probe saw the run")
                self.assertEqual(later_than(run_presses, ctrl_up[0]), [], "no click or key after Ctrl+F3")
                status = tapora("--status")
                self.assertEqual((status.returncode, status.stdout, status.stderr), (0, "stopped\n", ""),
                                 "tapora --status after Ctrl+F3")
