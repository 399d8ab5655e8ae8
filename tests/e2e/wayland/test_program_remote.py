"""The program on sway with its IPC hidden from it, started and stopped from outside: by
`tapora --toggle | --start | --stop`, whose `--status` follows, and by a key that sway's
configuration binds to `tapora --toggle`, which sway runs with the session bus it carries. With no
instance the verbs say so; a second instance leaves control with the first."""

import os
import subprocess
import time

from sway_desktop import command as sway_command, wait_until
from test_program_no_ipc import NoIpcTestCase

SPOT = (150, 150)
STOP_GRACE_S = 0.1
NO_INSTANCE = "Tapora: no running instance\n"


def verb(*args):
    """tapora with a verb, as a script in the session runs it: (exit code, stdout, stderr)."""
    done = subprocess.run([os.environ["TAPORA_PROGRAM"], *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=20)
    return done.returncode, done.stdout, done.stderr


def presses_after(events, t):
    return [e for e in events if e.kind == "bpress" and e.mono > t]


class RemoteControlTest(NoIpcTestCase):
    def clicking(self, before, what):
        return self.probe.wait_input(before, None, what,
                                     until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 3)

    def assert_stops(self, prog, stop):
        stop()
        # From when the window shows the run stopped: the call is answered before its action runs.
        wait_until(lambda: not prog.running(), 5, "the run stopped")
        stopped = time.monotonic()
        time.sleep(0.3)
        self.assertEqual(presses_after(self.probe.input_events(), stopped + STOP_GRACE_S), [],
                         "no clicks after the stop")

    def test_the_verbs_start_and_stop_the_run_and_status_follows(self):
        prog = self.start_without_ipc()
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        self.assertEqual(verb("--status"), (0, "stopped\n", ""))

        before = len(self.probe.input_events())
        self.assertEqual(verb("--toggle"), (0, "", ""))
        self.clicking(before, "clicks after tapora --toggle")
        self.assertEqual(verb("--status"), (0, "running\n", ""))
        self.assert_stops(prog, lambda: self.assertEqual(verb("--toggle"), (0, "", "")))
        self.assertEqual(verb("--status"), (0, "stopped\n", ""))

        before = len(self.probe.input_events())
        self.assertEqual(verb("--start"), (0, "", ""))
        self.clicking(before, "clicks after tapora --start")
        self.assert_stops(prog, lambda: self.assertEqual(verb("--stop"), (0, "", "")))
        self.assertEqual(verb("--stop"), (0, "", ""), "a stop with nothing to stop is taken too")

    def test_a_key_bound_in_sways_configuration_toggles_the_run(self):
        # sway runs the command with its own environment: the session bus it was started with.
        sway_command(f"bindsym --no-repeat Mod4+F5 exec {os.environ['TAPORA_PROGRAM']} --toggle")
        self.addCleanup(lambda: sway_command("unbindsym Mod4+F5"))
        prog = self.start_without_ipc()
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        self.focus_probe()

        before = len(self.probe.events())
        self.hotkey("F5", modifier="Super_L")
        self.clicking(len(self.probe.input_events()), "clicks after Super+F5")
        self.assertTrue(prog.running())
        events = self.probe.events()[before:]
        first = next(i for i, e in enumerate(events) if e.kind == "bpress")
        self.assertEqual([e.detail for e in events[:first] if e.kind == "mods"][-1:], ["none"],
                         "the first click carries none of the binding's modifiers")
        self.assertNotIn(("kpress", "F5"), [(e.kind, e.detail) for e in events], "the binding took F5")
        self.assert_stops(prog, lambda: self.hotkey("F5", modifier="Super_L"))

    def test_without_an_instance_the_verbs_fail_and_a_second_instance_leaves_control_with_the_first(self):
        for args in (["--start"], ["--stop"], ["--toggle"], ["--status"]):
            with self.subTest(args=args):
                self.assertEqual(verb(*args), (1, "", NO_INSTANCE))

        first = self.start_without_ipc("first")
        first.set_interval(0, 10)
        second = self.start_without_ipc("second", notice_due=False)
        wait_until(lambda: any("another instance" in l for l in second.stderr_lines()), 5,
                   "the second instance's line about the bus")
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        self.assertEqual(verb("--toggle"), (0, "", ""))
        self.clicking(before, "clicks of the first instance")
        self.assertTrue(first.running())
        self.assertFalse(second.running())
        self.assert_stops(first, lambda: self.assertEqual(verb("--stop"), (0, "", "")))
        self.end_program(second)
        self.assertEqual(verb("--status"), (0, "stopped\n", ""), "the first keeps the name")


if __name__ == "__main__":
    import unittest
    unittest.main()
