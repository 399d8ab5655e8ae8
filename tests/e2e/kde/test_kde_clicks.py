"""The program's clicks on KWin with two outputs, as the probe windows under them see them: at the
pointer on either output once per interval until Stop, at the fixed point's default (the layout's
top-left pixel), and a sequence loaded through the window playing its clicks in order on both
outputs."""

import time

from kde_desktop import OUTPUT_WIDTH, wait_until
from kde_program import KWinProgramTestCase, press, record
from sway_program import LEFT_DOWN, RIGHT_DOWN

STOP_GRACE_S = 0.1


def clicks(events):
    return [(e.kind, e.detail, e.x, e.y) for e in events if e.kind in ("bpress", "brelease")]


class ClickTest(KWinProgramTestCase):
    # The sequence's first point, clear of the program's window.
    FIRST_SPOT = (340, 220)

    def run_until(self, prog, probe, presses):
        """Starts a run, waits for that many presses in probe, stops it; returns the probe's input
        events from the start and the moment the window showed the run stopped."""
        before = len(probe.input_events())
        press(prog.button("시작하기"))
        probe.wait_input(before, None, f"{presses} clicks",
                         until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= presses)
        self.assertTrue(prog.running())
        press(prog.button("멈추기"))
        wait_until(lambda: not prog.running(), 5, "the run stopped")
        stopped = time.monotonic()
        time.sleep(0.3)
        return probe.input_events()[before:], stopped

    def test_mode_0_clicks_at_the_pointer_on_either_output_once_per_interval_until_stop(self):
        # (probe, the pointer's place in the layout, interval in hundredths)
        cases = [(self.probe, (150, 150), 10), (self.probe_b, (OUTPUT_WIDTH + 1000, 700), 20)]
        for probe, spot, hundredths in cases:
            with self.subTest(probe=probe.title, interval=hundredths):
                prog = self.start_program(probe.title)
                prog.set_interval(0, hundredths)
                self.injector.move(*spot)
                got, stopped = self.run_until(prog, probe, 6)
                local = (spot[0] - probe.origin()[0], spot[1])
                self.assertEqual(set(clicks(got)), {("bpress", "1", *local), ("brelease", "1", *local)})
                self.assertEqual([e.kind for e in got], ["bpress", "brelease"] * (len(got) // 2), "each press released")
                presses = [e for e in got if e.kind == "bpress"]
                gaps = [(b.server_ms - a.server_ms) for a, b in zip(presses, presses[1:])]
                median = sorted(gaps)[len(gaps) // 2]
                self.assertAlmostEqual(median, hundredths * 10, delta=30, msg=f"gaps between clicks: {gaps}")
                self.assertEqual([e for e in got if e.mono > stopped + STOP_GRACE_S], [], "nothing after Stop")
                self.end_program(prog)

    def test_fixed_mode_without_a_pick_clicks_the_top_left_pixel(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        prog.click(prog.control("고정 위치 클릭 - A,B"))
        wait_until(lambda: prog.control("고정 위치 클릭 - A,B").checked, 5, "mode 1 chosen")
        self.injector.move(OUTPUT_WIDTH + 600, 400)  # on the other output: the run moves the pointer itself
        got, _ = self.run_until(prog, self.probe, 3)
        self.assertEqual(set(clicks(got)), {("bpress", "1", 0, 0), ("brelease", "1", 0, 0)})

    def test_a_sequence_loaded_through_the_window_plays_its_clicks_in_order_on_both_outputs(self):
        prog = self.start_program()
        entries = [
            record(*self.FIRST_SPOT, 20, LEFT_DOWN, 0, 2),          # two left clicks 200 ms apart
            record(0, 0, 30, 0, 1, 0),                              # a pause of 0.3 s
            record(OUTPUT_WIDTH + 900, 630, 20, RIGHT_DOWN, 0, 1),  # on the second output
            record(90, 700, 20, LEFT_DOWN, 0, 1),
        ]
        prog.browse(self.write("seq.tpr", b"s", entries))
        wait_until(lambda: len(prog.rows()) == 4, 5, "four rows")
        self.untick_repeat(prog)
        before_a, before_b = len(self.probe.input_events()), len(self.probe_b.input_events())
        self.start_run(prog)
        wait_until(lambda: not prog.running(), 10, "the sequence's end")
        time.sleep(0.3)
        got_a, got_b = self.probe.input_events()[before_a:], self.probe_b.input_events()[before_b:]
        first = self.FIRST_SPOT
        self.assertEqual(clicks(got_a), [("bpress", "1", *first), ("brelease", "1", *first)] * 2 +
                         [("bpress", "1", 90, 700), ("brelease", "1", 90, 700)])
        self.assertEqual(clicks(got_b), [("bpress", "3", 900, 630), ("brelease", "3", 900, 630)])
        self.assertLess(got_a[3].mono, got_b[0].mono, "the second output's click after the first two")
        self.assertLess(got_b[1].mono, got_a[4].mono, "and before the last")


if __name__ == "__main__":
    import unittest
    unittest.main()
