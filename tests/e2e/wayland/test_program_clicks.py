"""The program's clicks on sway, as the probe window under them sees them: at the cursor, at a point
picked through the window (whose own click goes to the program alone), and a sequence's clicks in
order at their places."""

import time

from sway_desktop import wait_until
from sway_program import LEFT_DOWN, RIGHT_DOWN, SwayProgramTestCase, press, record

# Far from the centred window: the program's clicks there touch nothing of its own.
SPOT = (150, 150)
STOP_GRACE_S = 0.1


def clicks(events):
    return [(e.kind, e.detail, e.x, e.y) for e in events if e.kind in ("bpress", "brelease")]


class ClickTest(SwayProgramTestCase):
    def test_mode_0_clicks_where_the_pointer_is_until_stop(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        got = self.probe.wait_input(before, 10, "5 clicks")
        self.assertTrue(prog.running())
        press(prog.button("멈추기"))
        # From when the window shows the run stopped: an accessible press releases the button, and
        # so clicks it, 100 ms after the call returns, later on a busy machine.
        wait_until(lambda: not prog.running(), 5, "the run stopped")
        stopped = time.monotonic()
        time.sleep(0.3)
        got = self.probe.input_events()[before:]
        self.assertEqual(set(clicks(got)), {("bpress", "1", *SPOT), ("brelease", "1", *SPOT)})
        self.assertEqual([e.kind for e in got], ["bpress", "brelease"] * (len(got) // 2), "each press released")
        self.assertEqual([e for e in got if e.mono > stopped + STOP_GRACE_S], [], "nothing after Stop")

    def test_a_picked_point_gets_the_clicks_and_the_picks_own_click_reaches_only_the_program(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        spot = (300, 900)
        self.injector.move(1700, 100)
        before = len(self.probe.events())
        press(prog.button("고정 위치 선택"))
        # The pick's overlay comes between the pointer and the probe.
        self.probe.wait_for(lambda evs: any(e.kind == "leave" and e.detail == "pointer" for e in evs[before:]), 5,
                            "the pointer's leave")
        self.assertTrue(prog.control("고정 위치 클릭 - A,B").checked)
        self.injector.move(*spot)
        self.injector.click()
        wait_until(lambda: (prog.label("고정 위치 x").text(), prog.label("고정 위치 y").text()) == ("300", "900"), 5,
                   "the labels showing the point")
        self.injector.move(1700, 100)  # away from the point: the run moves there itself
        time.sleep(0.2)
        self.assertEqual(clicks(self.probe.events()[before:]), [], "the pick's click never reached the probe")

        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        self.probe.wait_input(before, 6, "3 clicks")
        press(prog.button("멈추기"))
        wait_until(lambda: not prog.running(), 5, "the run stopped")
        got = self.probe.input_events()[before:]
        self.assertEqual(set(clicks(got)), {("bpress", "1", *spot), ("brelease", "1", *spot)})

    def test_a_sequence_loaded_through_the_window_plays_its_clicks_in_order(self):
        prog = self.start_program()
        entries = [
            record(340, 220, 20, LEFT_DOWN, 0, 2),  # two left clicks 200 ms apart
            record(0, 0, 30, 0, 1, 0),              # a pause of 0.3 s
            record(1500, 830, 20, RIGHT_DOWN, 0, 1),
            record(90, 1000, 20, LEFT_DOWN, 0, 1),
        ]
        prog.browse(self.write("seq.tpr", b"s", entries))
        wait_until(lambda: len(prog.rows()) == 4, 5, "four rows")
        self.untick_repeat(prog)
        before = len(self.probe.input_events())
        self.start_run(prog)
        wait_until(lambda: not prog.running(), 10, "the sequence's end")
        time.sleep(0.3)
        self.assertEqual(clicks(self.probe.input_events()[before:]),
                         [("bpress", "1", 340, 220), ("brelease", "1", 340, 220)] * 2 +
                         [("bpress", "3", 1500, 830), ("brelease", "3", 1500, 830),
                          ("bpress", "1", 90, 1000), ("brelease", "1", 90, 1000)])


if __name__ == "__main__":
    import unittest
    unittest.main()
