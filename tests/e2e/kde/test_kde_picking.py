"""Picking a point on KWin with two outputs: a click of the test's own pointer on either output
shows that point in the window and reaches neither probe, and the run then clicks there."""

import time
import unittest

from kde_desktop import OUTPUT_WIDTH, wait_until
from kde_program import KWinProgramTestCase, press


def clicks(events):
    return [(e.kind, e.detail, e.x, e.y) for e in events if e.kind in ("bpress", "brelease")]


class PickingTest(KWinProgramTestCase):
    def test_a_point_picked_on_either_output_gets_the_clicks_and_the_picks_own_click_reaches_no_probe(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        # (the probe under the point, the point in the layout)
        for probe, spot in ((self.probe_b, (OUTPUT_WIDTH + 700, 600)), (self.probe, (300, 700))):
            with self.subTest(probe=probe.title):
                self.injector.move(OUTPUT_WIDTH // 2, 780)
                before = [len(p.events()) for p in (self.probe, self.probe_b)]
                press(prog.button("고정 위치 선택"))
                # The picker's windows come between the pointer and the probe.
                self.probe.wait_for(lambda evs: any(e.kind == "leave" and e.detail == "pointer"
                                                    for e in evs[before[0]:]), 5, "the pointer's leave")
                self.injector.move(*spot)
                self.injector.click()
                wait_until(lambda: (prog.label("고정 위치 x").text(), prog.label("고정 위치 y").text()) ==
                           (str(spot[0]), str(spot[1])), 5, "the labels showing the point")
                self.assertTrue(prog.control("고정 위치 클릭 - A,B").checked)
                self.injector.move(OUTPUT_WIDTH // 2, 780)  # away from the point: the run moves there itself
                time.sleep(0.2)
                for p, n in zip((self.probe, self.probe_b), before):
                    self.assertEqual(clicks(p.events()[n:]), [], f"the pick's click never reached {p.title}")

                start = len(probe.input_events())
                press(prog.button("시작하기"))
                probe.wait_input(start, 6, "3 clicks")
                press(prog.button("멈추기"))
                wait_until(lambda: not prog.running(), 5, "the run stopped")
                local = (spot[0] - probe.origin()[0], spot[1])
                self.assertEqual(set(clicks(probe.input_events()[start:])),
                                 {("bpress", "1", *local), ("brelease", "1", *local)})


if __name__ == "__main__":
    unittest.main()
