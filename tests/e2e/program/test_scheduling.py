"""The scheduling of the program's timing workers, read from /proc as any user could: during a run
the named worker runs SCHED_RR (the program is started as root, so the kernel grants it directly)
and the window thread does not; once the run has stopped no thread of the program runs real-time;
SIGXCPU drops the worker back to normal scheduling and the run goes on."""

import os
import resource
import signal
import time

import x_client
from event_log import EventLog
from tapora_program import artifacts_dir, probe_path
from test_action_files import ChooserTestCase, action_file, record

SCHED_OTHER, SCHED_RR = 0, 2
SPOT = (150, 150)  # where the repeat clicks go: the bare root window


def press(action):
    """Presses a control through the accessibility bus, so no key or click of ours reaches the server."""
    action.acc.queryAction().doAction(0)


class SchedulingTest(ChooserTestCase):
    def setUp(self):
        if os.geteuid() != 0 and resource.getrlimit(resource.RLIMIT_RTPRIO)[0] < 1:
            self.skipTest("real-time scheduling needs root or an rtprio limit")
        super().setUp()

    def threads(self):
        """{tid: (name, policy)} of every thread of the program."""
        found = {}
        base = f"/proc/{self.prog.proc.pid}/task"
        for tid in os.listdir(base):
            try:
                with open(f"{base}/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"{base}/{tid}/sched") as f:
                    policy = next(int(line.split(":")[1]) for line in f if line.startswith("policy"))
            except (FileNotFoundError, ProcessLookupError):
                continue  # a thread that ended meanwhile
            found[int(tid)] = (name, policy)
        return found

    def worker(self, name):
        """(tid, policy) of the named worker, waited for."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            named = [(tid, policy) for tid, (n, policy) in self.threads().items() if n == name]
            if named:
                self.assertEqual(len(named), 1, f"one thread named {name}")
                return named[0]
            time.sleep(0.02)
        self.fail(f"no thread named {name}")

    def policy_of(self, tid):
        return dict(self.threads()).get(tid, (None, None))[1]

    def assert_no_realtime_thread(self):
        # The worker gives its scheduling back and ends within a slice of Stop.
        self.wait_until(lambda: all(p == SCHED_OTHER for _, p in self.threads().values()), 2,
                        "every thread back to SCHED_OTHER")

    def test_a_replay_runs_real_time_and_no_thread_does_after_stop(self):
        # A click, then a release due only after a minute: the worker waits in between.
        with open(self.path("wait.tpr"), "wb") as f:
            f.write(action_file(b"r", [record(340, 220, 0, 513), record(340, 220, 60000, 514)]))
        self.browse(self.path("wait.tpr"))
        self.wait_until(lambda: self.status() == "2 개", 5, "the recording loaded")
        start, stop = self.prog.button("시작하기"), self.prog.button("멈추기")

        press(start)
        self.wait_until(lambda: not start.enabled, 5, "the run under way")
        tid, policy = self.worker("tapora-play")
        self.assertEqual(policy, SCHED_RR, "the replay's worker runs real-time")
        self.assertEqual(self.policy_of(self.prog.proc.pid), SCHED_OTHER, "the window thread stays normal")
        # SIGXCPU at the soft limit, well before SIGKILL at the hard one, which RealtimeKit wants at
        # most 200 ms.
        with open(f"/proc/{self.prog.proc.pid}/limits") as f:
            rttime = next(line.split()[3:5] for line in f if line.startswith("Max realtime timeout"))
        self.assertEqual(rttime, ["100000", "200000"])

        press(stop)
        self.wait_until(lambda: start.enabled, 5, "Start enabled after Stop")
        self.assert_no_realtime_thread()
        self.assertIsNone(self.prog.proc.poll())

    def test_sigxcpu_drops_the_clicking_worker_back_and_the_clicks_go_on(self):
        self.prog.set_interval_preset(1)  # a tenth of a second
        x_client.move_pointer(*SPOT)
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.events")
        self.addCleanup(log.stop)
        start, stop = self.prog.button("시작하기"), self.prog.button("멈추기")

        press(start)
        log.wait_for(lambda evs: any(e.kind == "bpress" for e in evs), 10, "the first click")
        tid, policy = self.worker("tapora-click")
        self.assertEqual(policy, SCHED_RR, "the clicking worker runs real-time")

        # What the kernel sends when a real-time thread passes its soft RLIMIT_RTTIME.
        os.kill(self.prog.proc.pid, signal.SIGXCPU)
        self.wait_until(lambda: self.policy_of(tid) == SCHED_OTHER, 2, "the worker dropped to SCHED_OTHER")
        before = len([e for e in log.events() if e.kind == "bpress"])
        log.wait_for(lambda evs: len([e for e in evs if e.kind == "bpress"]) >= before + 5, 5,
                     "five more clicks after SIGXCPU")
        self.assertIsNone(self.prog.proc.poll(), "the program lives on")
        self.assertEqual(self.worker("tapora-click"), (tid, SCHED_OTHER), "the same run, at normal scheduling")

        press(stop)
        self.wait_until(lambda: start.enabled, 5, "Start enabled after Stop")
        self.assert_no_realtime_thread()
