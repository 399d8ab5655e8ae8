"""Start and Stop driven through the window, the repeat clicks checked by what reaches the X server:
how many, where, which button, and that none follow Stop."""

import time

import x_client
from event_log import EventLog
from tapora_program import ProgramTestCase, artifacts_dir, probe_path

# Far from the centred window, so the program's clicks there touch nothing of ours.
SPOT = (150, 150)
STOP_GRACE_MS = 100


def program_presses(events, ours=()):
    """Button presses not made by the test itself (ours: positions of the test's own clicks)."""
    return [e for e in events if e.kind == "bpress" and (e.x, e.y) not in ours]


def last_key_release(events, keysym):
    releases = [e for e in events if e.kind == "krelease" and e.detail == keysym]
    assert releases, f"no {keysym} release reached the server"
    return releases[-1]


class RepeatClickTest(ProgramTestCase):
    def event_log(self):
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.events")
        self.addCleanup(log.stop)
        return log

    def assert_nothing_after(self, presses, stop_ms):
        late = [p for p in presses if p.server_ms > stop_ms + STOP_GRACE_MS]
        self.assertEqual(late, [], f"clicks more than {STOP_GRACE_MS} ms after Stop")

    def test_space_on_start_clicks_at_the_cursor_once_per_interval_until_stop(self):
        prog = self.start_program()
        prog.set_interval_preset(1)
        self.assertEqual((prog.edit("초").text(), prog.edit("1/100 초").text()), ("0", "10"),
                         "preset 1 is a tenth of a second")
        x_client.move_pointer(*SPOT)
        log = self.event_log()

        prog.button("시작하기").press_space()
        log.wait_for(lambda evs: len(program_presses(evs)) >= 13, 10, "13 clicks")
        self.assertFalse(prog.button("시작하기").enabled, "Start is disabled during a run")
        prog.button("멈추기").press_space()
        time.sleep(0.6)
        events = log.stop()

        start_ms = [e for e in events if e.kind == "krelease" and e.detail == "space"][0].server_ms
        stop_ms = last_key_release(events, "space").server_ms
        presses = program_presses(events)
        releases = [e for e in events if e.kind == "brelease"]
        self.assertEqual({(p.detail, p.x, p.y) for p in presses + releases}, {("1", *SPOT)},
                         "left clicks at the cursor, nowhere else")
        self.assertGreaterEqual(presses[0].server_ms, start_ms, "no click before Start")
        first = presses[0].server_ms
        in_one_second = [p for p in presses if first <= p.server_ms < first + 1000]
        self.assertAlmostEqual(len(in_one_second), 10, delta=3)
        self.assert_nothing_after(presses, stop_ms)
        self.assertTrue(prog.button("시작하기").enabled)
        self.assertFalse(prog.button("멈추기").enabled)

    def test_fixed_mode_clicks_the_top_left_pixel_and_a_click_on_stop_ends_it(self):
        prog = self.start_program()
        mode1 = prog.control("고정 위치 클릭 - A,B")
        mode1.click()
        self.wait_until(lambda: mode1.checked, 3, "mode 1 checked")
        prog.set_interval_preset(1)
        start, stop = prog.button("시작하기"), prog.button("멈추기")
        start_at, stop_at = start.center(), stop.center()
        log = self.event_log()

        start.click()
        log.wait_for(lambda evs: len(program_presses(evs, [start_at])) >= 5, 10, "5 clicks")
        # Each fixed click also moves the pointer there; should one land between our move and our
        # click, our click goes to 0,0 instead and we click again.
        stop_release = None
        for _ in range(3):
            stop.click()
            deadline = time.monotonic() + 2
            while stop_release is None and time.monotonic() < deadline:
                stop_release = next((e for e in log.events()
                                     if e.kind == "brelease" and (e.x, e.y) == stop_at), None)
                time.sleep(0.02)
            if stop_release is not None and not stop.enabled:
                break
        self.assertIsNotNone(stop_release, "our click reached the Stop button")
        time.sleep(0.6)
        events = log.stop()

        presses = program_presses(events, [start_at, stop_at])
        self.assertGreaterEqual(len(presses), 5)
        self.assertEqual({(p.detail, p.x, p.y) for p in presses}, {("1", 0, 0)})
        self.assert_nothing_after(presses, stop_release.server_ms)
        self.assertTrue(start.enabled)
        self.assertFalse(stop.enabled)

    def test_right_button_and_double_click_send_pairs_of_right_clicks_from_the_first_at_once(self):
        prog = self.start_program()  # interval left at its start-up value, one second
        prog.choose("버튼", 1)
        prog.choose("클릭", 1)
        self.assertEqual((prog.combo("버튼").text(), prog.combo("클릭").text()), ("오른쪽", "더블"))
        x_client.move_pointer(*SPOT)
        log = self.event_log()

        prog.button("시작하기").press_space()
        log.wait_for(lambda evs: len(program_presses(evs)) >= 6, 10, "three double clicks")
        prog.button("멈추기").press_space()
        time.sleep(0.3)
        events = log.stop()

        start_ms = [e for e in events if e.kind == "krelease" and e.detail == "space"][0].server_ms
        stop_ms = last_key_release(events, "space").server_ms
        clicks = [e for e in events if e.kind in ("bpress", "brelease")]
        self.assertEqual({(e.detail, e.x, e.y) for e in clicks}, {("3", *SPOT)})
        self.assertEqual([e.kind for e in clicks], ["bpress", "brelease"] * (len(clicks) // 2),
                         "each press is released before the next")
        self.assert_nothing_after(program_presses(events), stop_ms)
        presses = program_presses(events)
        self.assertEqual(len(presses) % 2, 0, "clicks come in pairs")
        pairs = [presses[i:i + 2] for i in range(0, len(presses), 2)]
        self.assertLess(pairs[0][0].server_ms - start_ms, 500, "the first double click comes at once")
        for a, b in pairs:
            self.assertLess(b.server_ms - a.server_ms, 50, "the two clicks of a pair are back to back")
        for (a, _), (b, _) in zip(pairs, pairs[1:]):
            self.assertGreater(b.server_ms - a.server_ms, 500, "one pair per one-second interval")

    def test_clicks_at_the_cursor_follow_every_move_of_the_pointer_and_never_move_it_back(self):
        prog = self.start_program()
        # A click every 1/100 s: of forty moves, some land just before a click is due.
        x_client.focus_window(prog.window_id)  # no window manager gives it the keyboard
        for name, text in (("1/100 초", "1"), ("초", "0")):  # never both 0, which the window refuses
            edit = prog.edit(name)
            edit.focus()
            x_client.key("ctrl+a")  # the digit typed replaces the text: never an empty field
            x_client.xdotool("type", text)
            self.wait_until(lambda: edit.text() == text, 5, f"{name!r} to read {text!r}")
        x_client.move_pointer(*SPOT)
        log = self.event_log()

        prog.button("시작하기").press_space()
        log.wait_for(lambda evs: SPOT in [(e.x, e.y) for e in program_presses(evs)], 10, "a click at the spot")
        points = [(SPOT[0] + 10 * i, SPOT[1]) for i in range(1, 41)]
        for point in points:
            x_client.move_pointer(*point)
            log.wait_for(lambda evs: point in [(e.x, e.y) for e in program_presses(evs)], 5,
                         f"a click where the pointer is now, {point}")
            self.assertEqual(x_client.pointer_position(), point, "the clicks left the pointer where it was put")
        prog.button("멈추기").press_space()
        time.sleep(0.3)
        events = log.stop()

        # Once a click has landed at a point, none goes back to an earlier one.
        order = [SPOT] + points
        landed = [order.index((p.x, p.y)) for p in program_presses(events)]
        self.assertEqual(landed, sorted(landed), "no click went back to where the pointer was before")
