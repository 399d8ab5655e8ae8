"""Replay of recording files on sway, as probe windows see it: buttons where they were, Shift with a
key, a key held for a second with no repeats (the virtual keyboards' repeat rate is 0 during the
replay and back afterwards); and a stop, by the hotkey or by closing the window, while the replay
holds a key and a button lets both go, so the next click of the user's pointer reaches another window."""

import time

from sway_desktop import wait_until
from sway_program import (KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP, WIDTH, HEIGHT,
                          SwayProgramTestCase, press, record)

VK_A, VK_B, VK_LSHIFT = 0x41, 0x42, 0xA0


def brief(events):
    return [(e.kind, e.detail) if e.kind.startswith("k") else (e.kind, e.detail, e.x, e.y) for e in events]


class ReplayTest(SwayProgramTestCase):
    def test_buttons_shift_and_a_held_key_replay_exactly_with_repeat_off_meanwhile(self):
        recording = [
            (340, 220, 0, LEFT_DOWN), (340, 220, 30, LEFT_UP), (350, 1000, 60, RIGHT_DOWN), (350, 1000, 90, RIGHT_UP),
            (VK_LSHIFT, 0, 150, KEY_DOWN), (VK_A, 0, 180, KEY_DOWN), (VK_A, 0, 210, KEY_UP), (VK_LSHIFT, 0, 240, KEY_UP),
            (VK_B, 0, 300, KEY_DOWN), (VK_B, 0, 1300, KEY_UP),  # held past the repeat delay
        ]
        prog = self.start_program()
        self.load_recording(prog, "rec.tpr", [record(*r) for r in recording])
        self.untick_repeat(prog)
        self.focus_probe()
        old_repeat = self.probe.repeat_info()
        self.assertIsNotNone(old_repeat)
        self.assertNotEqual(old_repeat[0], 0)
        before = len(self.probe.events())

        press(prog.button("시작하기"))
        wait_until(lambda: prog.button("시작하기").enabled and
                   any(e.kind == "krelease" and e.detail == "b" for e in self.probe.events()[before:]),
                   10, "the replay's end")
        self.probe.wait_for(lambda evs: self.probe.repeat_info() == old_repeat, 5, "the repeat rate back")
        time.sleep(0.3)
        events = self.probe.events()[before:]
        self.assertEqual(brief([e for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")]),
                         [("bpress", "1", 340, 220), ("brelease", "1", 340, 220),
                          ("bpress", "3", 350, 1000), ("brelease", "3", 350, 1000),
                          ("kpress", "Shift_L"), ("kpress", "A"), ("krelease", "A"), ("krelease", "Shift_L"),
                          ("kpress", "b"), ("krelease", "b")])
        # The rate the probe was told while b went down, and after the replay.
        b_down = next(i for i, e in enumerate(events) if e.kind == "kpress" and e.detail == "b")
        told = [(int(e.detail), e.x) for e in events[:b_down] if e.kind == "repeat"]
        self.assertTrue(told and told[-1] == (0, old_repeat[1]), f"repeat info before b: {told}")
        self.assertEqual(self.probe.repeat_info(), old_repeat)

    def test_a_stop_while_a_key_and_button_are_held_lets_them_go(self):
        b = self.desktop.open_probe("B")
        self.probe.wait_rect((0, 0, WIDTH // 2, HEIGHT))
        b.wait_rect((WIDTH // 2, 0, WIDTH // 2, HEIGHT))
        b.wait_devices()
        # A and the left button go down at once and would come up only after 60 s.
        held = [record(VK_A, 0, 0, KEY_DOWN), record(300, 500, 10, LEFT_DOWN),
                record(300, 500, 60000, LEFT_UP), record(VK_A, 0, 60000, KEY_UP)]
        for how in ("hotkey", "close"):
            with self.subTest(how=how):
                prog = self.start_program(how)
                self.load_recording(prog, "held.tpr", held)
                self.focus_probe()
                a_before, b_before = len(self.probe.input_events()), len(b.input_events())
                press(prog.button("시작하기"))
                self.probe.wait_input(a_before, 2, "the key and the button down")
                if how == "hotkey":
                    self.hotkey("F3")
                    wait_until(lambda: prog.button("시작하기").enabled, 5, "the run stopped by Ctrl+F3")
                else:
                    prog.close_window()
                    self.assertIsNotNone(prog.wait_exit(10), "the program ended on the close request")
                self.probe.wait_input(a_before, None, "the releases",
                                      until=lambda evs: ("brelease", "1", 300, 500) in brief(evs) and
                                      ("krelease", "a") in brief(evs))
                self.injector.move(1500, 900)
                self.injector.click()
                got_b = b.wait_input(b_before, 2, "the next click in B")
                self.assertEqual(brief(got_b), [("bpress", "1", 1500 - WIDTH // 2, 900),
                                                ("brelease", "1", 1500 - WIDTH // 2, 900)])
                a_got = [e for e in brief(self.probe.input_events()[a_before:]) if "Control_L" not in e]
                self.assertEqual(a_got, [("kpress", "a"), ("bpress", "1", 300, 500),
                                         ("brelease", "1", 300, 500), ("krelease", "a")])
                self.end_program(prog)


if __name__ == "__main__":
    import unittest
    unittest.main()
