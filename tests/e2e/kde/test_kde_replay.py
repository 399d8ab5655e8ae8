"""Replay of a recording file on KWin, as the probe window sees it: buttons where they were, Shift
held across a key and a click, and a key held for a second that the window does not repeat (the
program makes KWin's repeat delay endless for the replay), with the user's repeat setting back in
kcminputrc afterwards, byte for byte."""

import os
import signal
import time

from kde_desktop import config_path, wait_until
from kde_program import KWinProgramTestCase, press, record
from sway_program import KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP

VK_A, VK_B, VK_LSHIFT = 0x41, 0x42, 0xA0
# A user's own value, not KWin's default of 600 ms.
USER_KCMINPUTRC = b"[Keyboard]\nNumLock=2\nRepeatDelay=450\nRepeatRate=25\n"


def brief(events):
    return [(e.kind, e.detail) if e.kind.startswith("k") else (e.kind, e.detail, e.x, e.y) for e in events]


class ReplayTest(KWinProgramTestCase):
    def test_buttons_keys_and_shift_with_a_click_replay_in_order_and_a_held_key_never_repeats(self):
        with open(config_path("kcminputrc"), "wb") as f:
            f.write(USER_KCMINPUTRC)
        recording = [
            (340, 220, 0, LEFT_DOWN), (340, 220, 30, LEFT_UP), (350, 700, 60, RIGHT_DOWN), (350, 700, 90, RIGHT_UP),
            (VK_LSHIFT, 0, 150, KEY_DOWN), (VK_A, 0, 180, KEY_DOWN), (VK_A, 0, 210, KEY_UP),
            (200, 600, 240, LEFT_DOWN), (200, 600, 270, LEFT_UP), (VK_LSHIFT, 0, 300, KEY_UP),
            (VK_B, 0, 350, KEY_DOWN), (VK_B, 0, 1350, KEY_UP),  # held past any repeat delay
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
        self.assertEqual(brief([e for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")]),
                         [("bpress", "1", 340, 220), ("brelease", "1", 340, 220),
                          ("bpress", "3", 350, 700), ("brelease", "3", 350, 700),
                          ("kpress", "Shift_L"), ("kpress", "A"), ("krelease", "A"),
                          ("bpress", "1", 200, 600), ("brelease", "1", 200, 600), ("krelease", "Shift_L"),
                          ("kpress", "b"), ("krelease", "b")])
        click = next(i for i, e in enumerate(events) if e.kind == "bpress" and (e.x, e.y) == (200, 600))
        self.assertIn("Shift", [e.detail for e in events[:click] if e.kind == "mods"][-1].split("+"),
                      "Shift held at the click")
        with open(config_path("kcminputrc"), "rb") as f:
            self.assertEqual(f.read(), USER_KCMINPUTRC, "the user's repeat setting back")
        state = os.path.join(os.environ["XDG_STATE_HOME"], "tapora")
        self.assertEqual([f for f in os.listdir(state) if f.startswith("kde-repeat-")], [], "no marker left")

    def test_sigterm_during_a_replay_gives_back_the_held_key_and_the_users_repeat_setting(self):
        with open(config_path("kcminputrc"), "wb") as f:
            f.write(USER_KCMINPUTRC)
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
        with open(config_path("kcminputrc"), "rb") as f:
            self.assertEqual(f.read(), USER_KCMINPUTRC, "the user's repeat setting back")
        state = os.path.join(os.environ["XDG_STATE_HOME"], "tapora")
        self.assertEqual([f for f in os.listdir(state) if f.startswith("kde-repeat-")], [], "no marker left")

    def test_record_says_it_cannot_and_changes_nothing(self):
        prog = self.start_program()
        before = (prog.rows(), prog.status())
        press(prog.button("레코딩 시작"))
        text, ok = prog.message_box()
        self.assertTrue(text.startswith("이 Wayland 세션에서는 레코딩을 할 수 없습니다."), text)
        press(ok)
        time.sleep(0.2)
        self.assertEqual((prog.rows(), prog.status()), before)


if __name__ == "__main__":
    import unittest
    unittest.main()
