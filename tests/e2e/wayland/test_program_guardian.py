"""A program killed on sway while its replay holds a key and a button: its guardian lets both go,
puts the virtual keyboards' repeat rate back and removes the program's bindings; when the guardian
is killed with it, the next start of the program does that work from the files left behind."""

import os
import signal
import time

from sway_desktop import wait_until
from sway_program import KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, SwayProgramTestCase, gone, press, record

VK_A = 0x41
SPOT = (300, 500)
# The key and the button go down at once and would come up only after 60 s.
HELD = [record(VK_A, 0, 0, KEY_DOWN), record(*SPOT, 10, LEFT_DOWN), record(*SPOT, 60000, LEFT_UP),
        record(VK_A, 0, 60000, KEY_UP)]


def brief(events):
    return [(e.kind, e.detail) for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")]


class KilledProgramTest(SwayProgramTestCase):
    def start_held_replay(self, prog):
        """Starts the replay and waits until the probe has the key and the button down and the
        repeat off; returns the number of probe events before it."""
        self.load_recording(prog, "held.tpr", HELD)
        self.focus_probe()
        self.old_repeat = self.probe.repeat_info()
        before = len(self.probe.events())
        press(prog.button("시작하기"))
        self.probe.wait_for(lambda evs: brief(evs[before:]) == [("kpress", "a"), ("bpress", "1")] and
                            self.probe.repeat_info() == (0, self.old_repeat[1]), 5, "a and the button down, no repeat")
        return before

    def ctrl_f2_reaches_the_probe(self, wait):
        before = len(self.probe.input_events())
        self.hotkey("F2")
        if wait:
            self.probe.wait_input(before, None, "F2 reaching the probe", until=lambda evs: ("kpress", "F2") in brief(evs))
        else:
            self.injector.sync()
            time.sleep(0.2)
        return ("kpress", "F2") in brief(self.probe.input_events()[before:])

    def test_a_killed_programs_guardian_lets_go_and_removes_its_bindings(self):
        prog = self.start_program()
        guardian = wait_until(prog.guardian, 5, "the guardian process")
        before = self.start_held_replay(prog)
        prog.proc.send_signal(signal.SIGKILL)
        prog.wait_exit(5)
        self.probe.wait_for(lambda evs: len(brief(evs[before:])) == 4 and self.probe.repeat_info() == self.old_repeat,
                            10, "the releases and the repeat rate back")
        wait_until(lambda: gone(guardian), 10, "the guardian's end")
        time.sleep(0.3)  # a repeat of a, were it still down at the old rate, would come within this
        got = brief(self.probe.events()[before:])
        self.assertCountEqual(got[2:], [("krelease", "a"), ("brelease", "1")], "each released once, no repeats")
        self.assertTrue(self.ctrl_f2_reaches_the_probe(wait=True))

    def test_a_program_killed_with_its_guardian_is_cleaned_up_at_the_next_start(self):
        prog = self.start_program("killed")
        guardian = wait_until(prog.guardian, 5, "the guardian process")
        marker = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tapora", f"wayland-{prog.proc.pid}")
        before = self.start_held_replay(prog)
        os.kill(guardian, signal.SIGKILL)
        prog.proc.send_signal(signal.SIGKILL)
        prog.wait_exit(5)
        wait_until(lambda: gone(guardian), 10, "the guardian's end")
        self.assertTrue(os.path.exists(marker), "the marker left behind")
        self.assertEqual(self.probe.repeat_info(), (0, self.old_repeat[1]), "repeat still off")
        self.assertFalse(self.ctrl_f2_reaches_the_probe(wait=False), "the dead program's binding still there")
        # wlroots lets go of a destroyed keyboard's keys itself, but of no button.
        self.assertNotIn(("brelease", "1"), brief(self.probe.events()[before:]), "the button still down")
        held = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tapora", f"held-wayland-{prog.proc.pid}")
        self.assertTrue(os.path.exists(held), "the record of what was held left behind")

        again = self.start_program("next")
        self.probe.wait_for(lambda evs: ("brelease", "1") in brief(evs[before:]) and
                            self.probe.repeat_info() == self.old_repeat, 10,
                            "the button released and the repeat rate put back")
        wait_until(lambda: not os.path.exists(marker) and not os.path.exists(held), 5, "the files removed")
        self.assertCountEqual([e for e in brief(self.probe.events()[before:]) if e[1] != "Control_L"],
                              [("kpress", "a"), ("bpress", "1"), ("krelease", "a"), ("brelease", "1")],
                              "each released once")
        self.end_program(again)
        self.assertTrue(self.ctrl_f2_reaches_the_probe(wait=True))
        # The user's key repeats again: held past the delay, it comes more than once.
        before = len(self.probe.input_events())
        self.injector.keydown("b")
        time.sleep(1)
        self.injector.keyup("b")
        got = self.probe.wait_input(before, None, "the release of b", until=lambda evs: ("krelease", "b") in brief(evs))
        self.assertGreater(brief(got).count(("kpress", "b")), 1)


if __name__ == "__main__":
    import unittest
    unittest.main()
