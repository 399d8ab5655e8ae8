"""Replay of a recording file on mutter, as the probe window sees it: buttons where they were and
keys in order, Shift held across a key and a click; SIGTERM during a replay gives back the key it
holds; and Record says it cannot. (Whether a held key repeats is the key-repeat switch's, tested
with it.)"""

import signal
import time
import unittest

from gnome_program import MutterProgramTestCase, press, record, wait_until
from sway_program import KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP
import test_kde_replay

VK_A, VK_B, VK_LSHIFT = 0x41, 0x42, 0xA0


def summary(events):
    return [(e.kind, e.detail) if e.kind.startswith("k") else (e.kind, e.detail, e.x, e.y) for e in events]


class GnomeReplayTest(MutterProgramTestCase):
    def test_buttons_keys_and_shift_with_a_click_replay_in_order(self):
        # Every point clear of the program's window.
        recording = [
            (150, 150, 0, LEFT_DOWN), (150, 150, 30, LEFT_UP), (1100, 700, 60, RIGHT_DOWN), (1100, 700, 90, RIGHT_UP),
            (VK_LSHIFT, 0, 150, KEY_DOWN), (VK_A, 0, 180, KEY_DOWN), (VK_A, 0, 210, KEY_UP),
            (200, 700, 240, LEFT_DOWN), (200, 700, 270, LEFT_UP), (VK_LSHIFT, 0, 300, KEY_UP),
            (VK_B, 0, 350, KEY_DOWN), (VK_B, 0, 400, KEY_UP),
        ]
        prog = self.start_program()
        self.load_recording(prog, "rec.tpr", [record(*r) for r in recording])
        self.untick_repeat(prog)
        self.focus_probe()
        before = len(self.probe.events())

        press(prog.button("시작하기"))
        wait_until(lambda: prog.button("시작하기").enabled and
                   any(e.kind == "krelease" and e.detail == "b" for e in self.probe.events()[before:]),
                   10, "the replay's end")
        time.sleep(0.3)
        events = self.probe.events()[before:]
        self.assertEqual(summary([e for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")]),
                         [("bpress", "1", 150, 150), ("brelease", "1", 150, 150),
                          ("bpress", "3", 1100, 700), ("brelease", "3", 1100, 700),
                          ("kpress", "Shift_L"), ("kpress", "A"), ("krelease", "A"),
                          ("bpress", "1", 200, 700), ("brelease", "1", 200, 700), ("krelease", "Shift_L"),
                          ("kpress", "b"), ("krelease", "b")])
        click = next(i for i, e in enumerate(events) if e.kind == "bpress" and (e.x, e.y) == (200, 700))
        self.assertIn("Shift", [e.detail for e in events[:click] if e.kind == "mods"][-1].split("+"),
                      "Shift held at the click")

    def test_sigterm_during_a_replay_gives_back_the_held_key(self):
        prog = self.start_program()
        self.load_recording(prog, "held.tpr", [record(VK_B, 0, 0, KEY_DOWN), record(VK_B, 0, 10000, KEY_UP)])
        self.untick_repeat(prog)
        self.focus_probe()
        before = len(self.probe.events())
        press(prog.button("시작하기"))
        wait_until(lambda: any(e.kind == "kpress" and e.detail == "b" for e in self.probe.events()[before:]), 10,
                   "the key held")
        time.sleep(0.5)
        prog.proc.send_signal(signal.SIGTERM)
        self.assertEqual(prog.wait_exit(10), -signal.SIGTERM, "ended by its signal")
        wait_until(lambda: any(e.kind == "krelease" and e.detail == "b" for e in self.probe.events()[before:]), 5,
                   "the key's release")
        # The key-repeat switch's own checks (the user's setting back) slot in here.

    test_record_says_it_cannot_and_changes_nothing = test_kde_replay.ReplayTest.test_record_says_it_cannot_and_changes_nothing


if __name__ == "__main__":
    unittest.main()
