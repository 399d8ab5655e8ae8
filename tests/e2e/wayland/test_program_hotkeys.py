"""The program's global hotkeys on sway, pressed by the test's own keyboard while a probe window has
the focus: Ctrl+F2 starts and Ctrl+F3 stops mode 0 whatever lock keys are lit, the probe never sees
F2 or F3, and once the program has gone Ctrl+F2 is the focused window's again."""

import time

from sway_desktop import wait_until
from sway_program import SwayProgramTestCase

SPOT = (150, 150)
STOP_GRACE_S = 0.1


def keys_seen(events, *names):
    return [e for e in events if e.kind in ("kpress", "krelease") and e.detail in names]


class HotKeyTest(SwayProgramTestCase):
    def set_lock(self, key, mod, lit):
        def lit_now():
            mods = self.probe.events(("mods",))
            return bool(mods) and mod in mods[-1].detail.split("+")
        if lit_now() != lit:
            self.injector.key(key)
        wait_until(lambda: lit_now() == lit, 5, f"{key} {'on' if lit else 'off'}")

    def test_ctrl_f2_starts_and_ctrl_f3_stops_with_any_lock_lit_and_f2_is_free_after_exit(self):
        # (lock key, the modifier the probe shows while it is lit)
        for lock, mod in ((None, None), ("Num_Lock", "Mod2"), ("Caps_Lock", "Lock")):
            with self.subTest(lock=lock):
                prog = self.start_program(lock or "no-lock")
                prog.set_interval(0, 10)
                self.injector.move(*SPOT)
                self.focus_probe()
                if lock:
                    self.set_lock(lock, mod, True)
                    self.addCleanup(self.set_lock, lock, mod, False)
                before = len(self.probe.input_events())

                self.hotkey("F2")
                self.probe.wait_input(before, None, "5 clicks after Ctrl+F2",
                                      until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 5)
                self.assertTrue(prog.running())
                self.hotkey("F3")
                stopped = time.monotonic()
                wait_until(lambda: not prog.running(), 5, "the run stopped by Ctrl+F3")
                time.sleep(0.3)
                got = self.probe.input_events()[before:]
                self.assertEqual(keys_seen(got, "F2", "F3"), [], "the probe never sees F2 or F3")
                self.assertEqual([e for e in got if e.kind == "bpress" and e.mono > stopped + STOP_GRACE_S], [],
                                 "no clicks after Ctrl+F3")

                self.end_program(prog)
                self.assertIsNotNone(prog.proc.returncode)
                before = len(self.probe.input_events())
                self.hotkey("F2")
                got = self.probe.wait_input(before, None, "F2 reaching the probe after the program's exit",
                                            until=lambda evs: keys_seen(evs, "F2"))
                self.assertEqual([e.kind for e in got if e.kind == "bpress"], [], "no run started")
                if lock:
                    self.set_lock(lock, mod, False)


if __name__ == "__main__":
    import unittest
    unittest.main()
