"""Starting and stopping the program on KWin from outside its window: by Ctrl+F2 and Ctrl+F3,
pressed on the test's own keyboard while a probe window has the focus (the fixture frees them from
KWin), and by `tapora --toggle`; no clicks follow the stop."""

import os
import subprocess
import time

from kde_desktop import wait_until
from kde_program import KWinProgramTestCase

SPOT = (150, 150)
STOP_GRACE_S = 0.1


def toggle():
    done = subprocess.run([os.environ["TAPORA_PROGRAM"], "--toggle"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=20)
    return done.returncode, done.stdout, done.stderr


class ControlTest(KWinProgramTestCase):
    def test_ctrl_f2_starts_and_ctrl_f3_stops_a_run_while_another_window_has_the_focus(self):
        self.start_and_stop("Ctrl+F2, Ctrl+F3", lambda: self.hotkey("F2"), lambda: self.hotkey("F3"))

    def test_tapora_toggle_starts_and_stops_a_run(self):
        self.start_and_stop("tapora --toggle", lambda: self.assertEqual(toggle(), (0, "", "")),
                            lambda: self.assertEqual(toggle(), (0, "", "")))

    def start_and_stop(self, how, start, stop):
        prog = self.start_program()
        prog.set_interval(0, 10)
        self.focus_probe()
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        start()
        self.probe.wait_input(before, None, f"5 clicks after {how}",
                              until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 5)
        self.assertTrue(prog.running())
        stop()
        wait_until(lambda: not prog.running(), 5, f"the run stopped by {how}")
        stopped = time.monotonic()
        time.sleep(0.3)
        got = self.probe.input_events()[before:]
        self.assertEqual([e for e in got if e.kind == "bpress" and e.mono > stopped + STOP_GRACE_S], [],
                         "no clicks after the stop")
        self.assertEqual({(e.x, e.y) for e in got if e.kind == "bpress"}, {SPOT})


if __name__ == "__main__":
    unittest.main()
