"""GNOME's consent, as a user meets it: each start of the program says on stderr that GNOME will
ask, the portal's dialog comes and is allowed, and the program then clicks. GNOME 43 asks at every
start; GNOME 48 asks at the first only: the second start says nothing of a dialog, none comes, and
it clicks at once."""

import os
import stat
import unittest

from gnome_desktop import ConsentAnswer, remote_desktop_version
from gnome_program import TOKEN, MutterProgramTestCase, press, state_path, wait_until

SPOT = (150, 150)
# (portal version 1, 2): what the program says before the dialog.
ASKS = {1: "Tapora: GNOME asks at every start whether Tapora may control the pointer and keyboard",
        2: "Tapora: the desktop asks once whether Tapora may control the pointer and keyboard"}


class GnomeConsentTest(MutterProgramTestCase):
    def clicks_at_once(self, prog):
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        self.probe.wait_input(before, 6, "3 clicks", timeout=3)
        press(prog.button("멈추기"))
        wait_until(lambda: not prog.running(), 5, "the run stopped")

    def test_the_first_start_asks_and_the_second_asks_again_only_where_the_portal_keeps_no_answer(self):
        version = min(remote_desktop_version(), 2)
        first = self.start_program("first")  # the fixture answers the dialog it expects
        self.assertIn(ASKS[version], first.stderr())
        self.clicks_at_once(first)
        self.end_program(first)

        if version == 1:
            second = self.start_program("second")
            self.assertIn(ASKS[1], second.stderr())
        else:
            self.assertEqual(stat.S_IMODE(os.stat(state_path(TOKEN)).st_mode), 0o600,
                             "the consent kept for the user alone")
            watcher = ConsentAnswer(timeout=3)
            self.addCleanup(watcher.close)
            second = self.start_program("second")
            self.assertFalse(watcher.answered(), "a consent dialog came at the second start")
            self.assertNotIn("asks", second.stderr())
        self.clicks_at_once(second)


if __name__ == "__main__":
    unittest.main()
