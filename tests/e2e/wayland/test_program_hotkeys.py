"""The program's global hotkeys on sway, pressed by the test's own keyboard while a probe window has
the focus: Ctrl+F2 starts and Ctrl+F3 stops mode 0 whatever lock keys are lit, the probe never sees
F2 or F3, and once the program has gone Ctrl+F2 is the focused window's again; a run started by Ctrl+F2
clicks without Ctrl even when Ctrl is let go after F2 (a known fault on sway, marked as such)."""

import time
import unittest

from sway_desktop import wait_until
from sway_program import SwayProgramTestCase, press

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
                # From when the window shows the run stopped: sway's binding reaches it through its
                # IPC, later on a busy machine.
                wait_until(lambda: not prog.running(), 5, "the run stopped by Ctrl+F3")
                stopped = time.monotonic()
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

    # No binding sees the user's Ctrl go up, so a run started by Ctrl+F2 begins while it may still be
    # down; once F2 is up, the program's own keyboard tells the seat its (empty) modifiers.
    def test_a_run_started_by_ctrl_f2_clicks_without_ctrl_while_ctrl_is_still_held(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        self.focus_probe()
        # A run before: the program's devices exist.
        press(prog.button("시작하기"))
        self.probe.wait_input(len(self.probe.input_events()), 2, "a click")
        press(prog.button("멈추기"))
        wait_until(lambda: not prog.running(), 5, "the run stopped")

        before = len(self.probe.events())
        self.hotkey("F2", hold=0.3)  # Ctrl let go well after F2, as people often do
        self.probe.wait_for(lambda evs: any(e.kind == "bpress" for e in evs[before:]), 5, "the run's first click")
        self.hotkey("F3")
        wait_until(lambda: not prog.running(), 5, "the run stopped by Ctrl+F3")
        events = self.probe.events()[before:]
        first = next(i for i, e in enumerate(events) if e.kind == "bpress")
        mods = [e.detail for e in events[:first] if e.kind == "mods"]
        self.assertEqual(mods[-1:], ["none"], "the modifiers the probe was told at the first click")


if __name__ == "__main__":
    unittest.main()
