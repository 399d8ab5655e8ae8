"""Starting and stopping the program on mutter from outside its window, by `tapora --toggle` (the
D-Bus control) while a probe window has the focus, as on KWin; and where the desktop gives no global
shortcuts (GNOME 43, and bare mutter, which has no shell to take their keys), the program saying
so: once in a box before the window, and on stderr at every start. (Ctrl+F2 and Ctrl+F3, on GNOME 48's shortcuts under the shell, are tested
with them.)"""

import unittest

from gnome_program import CAPTION, MutterProgramTestCase, press, wait_until
import test_kde_control

NO_HOTKEYS_BOX = "이 데스크톱에서는 Tapora가 전역 단축키를 등록할 수 없습니다."
NO_HOTKEYS_LINE = "no global hotkeys here (bind a key to 'tapora --toggle')"


class GnomeControlTest(MutterProgramTestCase):
    start_and_stop = test_kde_control.ControlTest.start_and_stop
    test_tapora_toggle_starts_and_stops_a_run = test_kde_control.ControlTest.test_tapora_toggle_starts_and_stops_a_run


class GnomeNoHotKeysTest(MutterProgramTestCase):
    hotkeys_notice = True

    def test_the_first_start_says_in_a_box_that_there_are_no_global_hotkeys_and_later_ones_on_stderr(self):
        seen = []

        def answer_box(prog):
            def box():
                try:
                    return prog.message_box(1)
                except AssertionError:  # not up yet, or its button not yet on the bus
                    return None
            text, ok = wait_until(box, 20, "the notice")
            seen.append(text)
            press(ok)
        first = self.start_program("first", before_window=answer_box)
        self.assertEqual(len(seen), 1)
        self.assertTrue(seen[0].startswith(NO_HOTKEYS_BOX), seen[0])
        self.assertIn("tapora --toggle", seen[0])
        self.assertIn(NO_HOTKEYS_LINE, first.stderr())
        self.end_program(first)

        second = self.start_program("second")
        self.assertEqual(list(second.windows_named("Tapora")), [], "no box the second time")
        self.assertEqual(second.window.name, CAPTION)
        self.assertIn(NO_HOTKEYS_LINE, second.stderr())


if __name__ == "__main__":
    unittest.main()
