"""Plasma 6's one-time consent, as a user meets it: the first start of the program says on stderr
that the desktop will ask, the portal's dialog takes the keyboard and the user allows it with
Return, and the program then clicks; the second start says nothing of a dialog, none takes the
keyboard from the window that had it, and it clicks at once."""

import os
import stat
import time

from kde_desktop import wait_until
from kde_program import CAPTION, KWinProgramTestCase, press

SPOT = (150, 150)
ASKS = "Tapora: the desktop asks once whether Tapora may control the pointer and keyboard"


class ConsentTest(KWinProgramTestCase):
    ask_consent = True

    def answer_dialog(self, prog):
        """Waits for the dialog to take the keyboard from probe A, then allows it with Return."""
        def dialog_up():
            if prog.proc.poll() is not None:
                raise AssertionError(f"the program exited with {prog.proc.returncode}: {prog.stderr()!r}")
            return not self.probe.has_keyboard()
        wait_until(dialog_up, 20, "the consent dialog taking the keyboard")

        def answered():
            return self.probe.has_keyboard() or next(prog.windows_named(CAPTION), None) is not None
        # It takes the keyboard before it takes keys; a Return it missed is sent again.
        for _ in range(5):
            time.sleep(0.3)
            self.injector.key("Return")
            try:
                wait_until(answered, 2, "the dialog gone")
                return
            except AssertionError:
                pass
        raise AssertionError("the consent dialog took no Return")

    def clicks_at_once(self, prog):
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        self.probe.wait_input(before, 6, "3 clicks", timeout=3)
        press(prog.button("멈추기"))
        wait_until(lambda: not prog.running(), 5, "the run stopped")

    def test_the_first_start_asks_once_and_the_second_asks_nothing(self):
        self.focus_probe()
        first = self.start_program("first", before_window=self.answer_dialog)
        self.assertIn(ASKS, first.stderr())
        self.clicks_at_once(first)
        self.end_program(first)
        token = os.path.join(os.environ["XDG_STATE_HOME"], "tapora", "portal-restore-token")
        self.assertEqual(stat.S_IMODE(os.stat(token).st_mode), 0o600, "the consent kept for the user alone")

        self.focus_probe()
        before = len(self.probe.events())
        second = self.start_program("second")
        self.assertNotIn("dialog", second.stderr())
        self.assertNotIn(ASKS, second.stderr())
        self.clicks_at_once(second)
        # The only window that took the keyboard from the probe is the program's own, once.
        leaves = [e for e in self.probe.events()[before:] if e.kind == "leave" and e.detail == "keyboard"]
        self.assertLessEqual(len(leaves), 1, "no dialog took the keyboard")


if __name__ == "__main__":
    import unittest
    unittest.main()
