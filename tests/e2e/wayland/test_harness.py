"""The sway harness itself: what the test's own injector sends reaches a probe window exactly as
sent, so that the program's tests on sway can trust both."""

import time
import unittest

import sway_desktop
from sway_desktop import SwayDesktop, command, keyboard_identifiers

WIDTH, HEIGHT = 1920, 1080


def brief(events):
    return [(e.kind, e.detail, e.x, e.y) for e in events]


class OneWindowTest(unittest.TestCase):
    """One probe window filling the output, the injector's pointer and keyboard."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = SwayDesktop()
        try:
            cls.probe = cls.desktop.open_probe("A")
            cls.probe.wait_rect((0, 0, WIDTH, HEIGHT))
            cls.injector = cls.desktop.start_injector()
            # The probe takes the new devices when the seat's capabilities change.
            cls.probe.wait_devices()
            sway_desktop.wait_until(cls.probe.has_keyboard, 5, "the probe's keyboard focus")
        except BaseException:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def test_click_lands_exactly_at_the_point(self):
        cases = [
            (0, 0, "left", "1"),
            (960, 541, "middle", "2"),
            (WIDTH - 1, HEIGHT - 1, "right", "3"),
        ]
        for x, y, button, detail in cases:
            with self.subTest(x=x, y=y, button=button):
                before = len(self.probe.input_events())
                self.injector.move(x, y)
                self.injector.click(button)
                got = self.probe.wait_input(before, 2, f"the {button} click")
                self.assertEqual(brief(got), [("bpress", detail, x, y), ("brelease", detail, x, y)])

    def test_move_off_the_layout_is_refused(self):
        for x, y in [(WIDTH, 0), (0, HEIGHT), (-1, 5)]:
            with self.subTest(x=x, y=y):
                with self.assertRaisesRegex(RuntimeError, "outside the layout"):
                    self.injector.move(x, y)

    def test_keys_carry_the_held_modifiers(self):
        # (modifier held, key sent, keysym the window sees, modifiers it is told)
        cases = [
            (None, "a", "a", None),
            ("Shift_L", "a", "A", "Shift"),
            ("Shift_L", "1", "exclam", "Shift"),
            ("Control_L", "F2", "F2", "Control"),
        ]
        for modifier, key, seen, mods in cases:
            with self.subTest(modifier=modifier, key=key):
                before = len(self.probe.input_events())
                mods_before = len(self.probe.events(("mods",)))
                if modifier:
                    self.injector.keydown(modifier)
                self.injector.key(key)
                if modifier:
                    self.injector.keyup(modifier)
                got = self.probe.wait_input(before, 4 if modifier else 2, f"{modifier}+{key}")
                expected = [("kpress", seen, -1, -1), ("krelease", seen, -1, -1)]
                if modifier:
                    expected = [("kpress", modifier, -1, -1), *expected, ("krelease", modifier, -1, -1)]
                self.assertEqual(brief(got), expected)
                if mods:
                    # Told at the press, taken back at the release: the injector sends them itself.
                    # The release's modifiers event follows its key event.
                    evs = self.probe.wait_for(lambda evs: len([e for e in evs if e.kind == "mods"]) >= mods_before + 2,
                                              5, "the modifiers' release")
                    self.assertEqual([e.detail for e in evs if e.kind == "mods"][mods_before:], [mods, "none"])

    def test_held_key_repeats_at_the_compositors_rate(self):
        # (sway's settings for the injector's keyboard, in order; the rate and delay they give)
        cases = [
            ({}, 25, 600),
            ({"repeat_rate": 0}, 0, 600),
            ({"repeat_rate": 50, "repeat_delay": 200}, 50, 200),
        ]
        keyboards = keyboard_identifiers()
        self.assertEqual(len(keyboards), 1, keyboards)
        keyboard = keyboards[0]
        try:
            for settings, rate, delay in cases:
                with self.subTest(settings=settings):
                    for name, value in settings.items():
                        command(f'input "{keyboard}" {name} {value}')
                    self.probe.wait_for(lambda evs: self.probe.repeat_info() == (rate, delay), 5,
                                        f"repeat info {rate}/{delay}")
                    before = len(self.probe.input_events())
                    self.injector.keydown("b")
                    time.sleep(1)  # the hold under test
                    self.injector.keyup("b")
                    self.probe.wait_input(before, None, "the release of b",
                                          until=lambda evs: evs and evs[-1].kind == "krelease")
                    # A repeat after the release would come within a period; nothing marks its absence.
                    time.sleep(3 / max(rate, 25))
                    got = self.probe.input_events()[before:]
                    self.assertEqual([(e.kind, e.detail) for e in got],
                                     [("kpress", "b")] * (len(got) - 1) + [("krelease", "b")])
                    press, release = got[0], got[-1]
                    held_ms = release.server_ms - press.server_ms
                    # Repeats are due at delay, delay + period, ... after the press; those due before
                    # the release all come. Later ones come too when the release reached the probe
                    # after their timer: the machine's load, not the probe's rate.
                    due = [e for e in got[1:-1] if e.server_ms < release.server_ms]
                    expected = 0 if rate == 0 or held_ms <= delay else (held_ms - delay - 1) // (1000 // rate) + 1
                    self.assertEqual(len(due), expected,
                                     f"{len(due)} repeats due in {held_ms} ms at {rate}/s after {delay} ms")
        finally:
            command(f'input "{keyboard}" repeat_rate 25, input "{keyboard}" repeat_delay 600')


class TwoWindowsTest(unittest.TestCase):
    """Windows A and B side by side: after a click in A is over, the next click goes to B."""

    def setUp(self):
        self.desktop = SwayDesktop()
        self.addCleanup(self.desktop.close)
        self.a = self.desktop.open_probe("A")
        self.b = self.desktop.open_probe("B")
        self.a.wait_rect((0, 0, WIDTH // 2, HEIGHT))
        self.b.wait_rect((WIDTH // 2, 0, WIDTH // 2, HEIGHT))
        self.injector = self.desktop.start_injector()
        self.a.wait_devices()
        self.b.wait_devices()

    def test_next_click_reaches_the_second_window(self):
        # (where A's button goes up, in layout coordinates); a release over B still belongs to A.
        cases = [(100, 200), (1500, 300)]
        for release_x, release_y in cases:
            with self.subTest(release_at=(release_x, release_y)):
                a_before = len(self.a.input_events())
                b_before = len(self.b.input_events())
                self.injector.move(100, 200)
                self.injector.press()
                self.injector.move(release_x, release_y)
                self.injector.release()
                got_a = self.a.wait_input(a_before, 2, "A's click")
                self.injector.move(1400, 700)
                self.injector.click()
                got_b = self.b.wait_input(b_before, 2, "B's click")
                self.assertEqual(brief(got_b), [("bpress", "1", 1400 - WIDTH // 2, 700),
                                                ("brelease", "1", 1400 - WIDTH // 2, 700)])
                # Nothing more for A: B's click went to B alone.
                self.assertEqual(brief(self.a.input_events()[a_before:]),
                                 [("bpress", "1", 100, 200), ("brelease", "1", release_x, release_y)])
                self.assertEqual(len(got_a), 2)


if __name__ == "__main__":
    unittest.main()
