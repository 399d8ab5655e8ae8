"""Playback in the real program, of files loaded with Browse: a recording replays its events in
order, where they were and when they were due; a sequence plays its clicks and highlights each row;
Stop during a replay leaves nothing held, and a key the replay holds is not repeated by the server.
Order and positions are checked exactly; times loosely, by the server's stamps, as the machine may
be busy (exact timing is the benchmark's)."""

import os
import subprocess
import time

import x_client
from event_log import EventLog
from focus_client import FocusClient
from tapora_program import artifacts_dir, probe_path
from test_action_files import ChooserTestCase, action_file, record

# How late an event may reach the server on a busy machine before the test calls it lost.
LATE_MS = 250
# The focus client's window: the keys of a replay go to it; the clicks fall beside it.
CLIENT = (100, 100, 200, 200)
VK_A, VK_B = 65, 66


def press(action):
    """Presses a control through the accessibility bus, so no key or click of ours reaches the server."""
    action.acc.queryAction().doAction(0)


def server_keys(events, detail):
    return [e.kind for e in events if e.kind in ("kpress", "krelease") and e.detail == detail]


class PlaybackTest(ChooserTestCase):
    def event_log(self):
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.events")
        self.addCleanup(log.stop)
        return log

    def focus_client(self):
        client = FocusClient(os.environ["TAPORA_FOCUS_CLIENT"], f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.client",
                             CLIENT)
        self.addCleanup(client.stop)
        return client

    def setUp(self):
        super().setUp()
        # Leaving the program ends a run as a user would, releasing what it held; a killed program
        # would leave it down for the tests after this one.
        self.addCleanup(self.leave)

    def leave(self):
        if self.prog.proc.poll() is None:
            x_client.request_close(self.prog.window_id)
            self.prog.wait_exit(10)

    def start(self):
        """Presses Start and waits until the run is under way."""
        start = self.prog.button("시작하기")
        press(start)
        self.wait_until(lambda: not start.enabled, 5, "Start disabled")

    def load(self, name, kind, records):
        with open(self.path(name), "wb") as f:
            f.write(action_file(kind, records))
        self.browse(self.path(name))

    def untick_repeat(self):
        box = self.prog.control("반복 재생", "check box")
        if box.checked:
            # By the keyboard: the box's accessible toggle action would change only what it shows.
            x_client.focus_window(self.prog.window_id)
            box.press_space()
        self.wait_until(lambda: not box.checked, 5, "the repeat box unticked")

    def test_a_loaded_recording_replays_its_events_in_order_where_and_when_they_are_due(self):
        # Gaps of 0, 5, 37, 120 and 500 ms; a key held across a gap; both buttons.
        recording = [
            (340, 220, 0, 513), (340, 220, 0, 514), (350, 230, 5, 516), (350, 230, 42, 517),
            (VK_A, 0, 162, 256), (VK_A, 0, 662, 257), (VK_B, 0, 699, 256), (VK_B, 0, 704, 257),
            (360, 240, 824, 513), (360, 240, 861, 514),
        ]
        self.load("rec.tpr", b"r", [record(*r) for r in recording])
        self.wait_until(lambda: self.status() == f"{len(recording)} 개", 5, "the recording loaded")
        self.untick_repeat()
        client = self.focus_client()
        log = self.event_log()

        press(self.prog.button("시작하기"))
        log.wait_for(lambda evs: len(evs) >= len(recording), 10, "the replay")
        self.wait_until(lambda: self.prog.button("시작하기").enabled, 10, "Start enabled again at the end")
        time.sleep(0.3)
        events = log.stop()
        seen = client.stop()

        names = {256: "kpress", 257: "krelease", 513: "bpress", 514: "brelease", 516: "bpress", 517: "brelease"}
        detail = {VK_A: "a", VK_B: "b"}
        want = []
        for x, y, _, message in recording:
            if message in (256, 257):
                want.append((names[message], detail[x]))
            else:
                want.append((names[message], "1" if message in (513, 514) else "3", x, y))
        got = [(e.kind, e.detail) if e.kind.startswith("k") else (e.kind, e.detail, e.x, e.y) for e in events]
        self.assertEqual(got, want, "every event, in order, at its place")
        self.assertEqual([(e.kind, e.detail) for e in seen if e.kind.startswith("k")],
                         [w for w in want if w[0].startswith("k")], "the focused client got the keys as recorded")

        # Due: the recorded time from the pass start, never sooner than 1 ms after the one before.
        due, dues = 0, []
        for i, (_, _, t, _) in enumerate(recording):
            due = t if i == 0 else max(t, due + 1)
            dues.append(due)
        # The pass started no later than any event's arrival minus its due time; every event then
        # arrives within LATE_MS of its own due time from that start.
        start = min(e.server_ms - d for e, d in zip(events, dues))
        late = [(e, e.server_ms - start - d) for e, d in zip(events, dues)]
        self.assertEqual([x for x in late if x[1] > LATE_MS], [], "every event near its due time")
        self.assertEqual(self.status(), f"{len(recording) - 1} 번 레코딩 실행 중...")
        self.assertFalse(self.prog.button("멈추기").enabled)

    def test_a_loaded_sequence_clicks_where_and_when_it_should_and_highlights_each_row(self):
        entries = [
            record(340, 220, 40, 513, 0, 2),  # two left clicks 400 ms apart
            record(0, 0, 50, 0, 1, 0),        # half a second of pause
            record(350, 230, 80, 516, 0, 1),  # a right click
            record(360, 240, 80, 513, 0, 1),  # a left click
        ]
        self.load("seq.tpr", b"s", entries)
        self.wait_until(lambda: len(self.rows()) == 4, 5, "four rows")
        self.untick_repeat()
        table = self.prog.control("임의 작업 목록").acc.queryTable()
        log = self.event_log()

        self.start()
        highlighted = []
        deadline = time.monotonic() + 15
        while not self.prog.button("시작하기").enabled:
            self.assertLess(time.monotonic(), deadline, "the sequence ended")
            rows = sorted(table.getSelectedRows())  # one moment, not row by row
            if rows and (not highlighted or highlighted[-1] != rows):
                highlighted.append(rows)
            time.sleep(0.02)
        time.sleep(0.3)
        events = log.stop()

        self.assertEqual(highlighted, [[0], [2], [3]], "each click entry's row in turn, none for the pause")
        self.assertEqual(sorted(table.getSelectedRows()), [3], "the last row played stays selected")
        clicks = [(e.kind, e.detail, e.x, e.y) for e in events]
        self.assertEqual(clicks, [("bpress", "1", 340, 220), ("brelease", "1", 340, 220)] * 2 +
                         [("bpress", "3", 350, 230), ("brelease", "3", 350, 230),
                          ("bpress", "1", 360, 240), ("brelease", "1", 360, 240)])
        presses = [e.server_ms for e in events if e.kind == "bpress"]
        dues = [0, 400, 1300, 2100]
        start = min(p - d for p, d in zip(presses, dues))
        self.assertEqual([p - start - d for p, d in zip(presses, dues) if p - start - d > LATE_MS], [],
                         "every click near its due time")
        self.assertTrue(self.prog.button("시작하기").enabled)
        self.assertFalse(self.prog.button("멈추기").enabled)

    def test_stop_during_a_replay_leaves_nothing_held_and_a_held_key_is_not_repeated(self):
        # A and the left button go down at once and would come up only after 60 s.
        self.load("held.tpr", b"r", [record(VK_A, 0, 0, 256), record(340, 220, 10, 513),
                                     record(340, 220, 60000, 514), record(VK_A, 0, 60000, 257)])
        self.wait_until(lambda: self.status() == "4 개", 5, "the recording loaded")
        client = self.focus_client()
        log = self.event_log()
        a = x_client.keycode_of("a")

        self.start()
        log.wait_for(lambda evs: any(e.kind == "bpress" for e in evs), 10, "the button down")
        self.assertEqual(x_client.held_down(), ([a], [1]))
        time.sleep(1.5)  # well past the server's repeat delay (660 ms on Xvfb)
        press(self.prog.button("멈추기"))
        self.wait_until(lambda: self.prog.button("시작하기").enabled, 5, "Start enabled after Stop")
        log.wait_for(lambda evs: len(evs) == 4, 5, "the releases")
        self.assertEqual(x_client.held_down(), ([], []), "nothing held after Stop")

        # The server's repeat of injected keys is back for whoever injects next.
        x_client.xdotool("keydown", "b")
        time.sleep(1.2)
        x_client.xdotool("keyup", "b")
        time.sleep(0.3)
        events = log.stop()
        seen = client.stop()

        self.assertEqual([(e.kind, e.detail) for e in events if e.detail != "b"],
                         [("kpress", "a"), ("bpress", "1"), ("brelease", "1"), ("krelease", "a")],
                         "one press of A, released with the button at Stop")
        self.assertEqual(server_keys(seen, "a"), ["kpress", "krelease"], "the focused client saw no repeats of A")
        self.assertGreater(server_keys(seen, "b").count("kpress"), 1, "a key held afterwards repeats again")

    def test_the_stop_key_stops_a_replay_that_holds_shift_alt_or_super(self):
        # The default keymap makes Ctrl+Alt+F3 a switch to another virtual terminal, which the server
        # takes before any client sees the key; a desktop that turns that off gets the stop key.
        subprocess.run(["setxkbmap", "-option", "srvrkeys:none"], check=True, timeout=10)
        self.addCleanup(subprocess.run, ["setxkbmap", "-option", ""], check=True, timeout=10)
        # Another program holds one of the extra combinations (Ctrl+Shift+Super+F3): it keeps it.
        holder = x_client.HeldKey("F3", modifiers=0x4 | 0x1 | 0x40)
        self.addCleanup(holder.release)
        # A program that grabbed its keys under that keymap.
        self.leave()
        self.prog = self.start_program("srvrkeys-none")
        for vk, keysym in ((0x10, "Shift_L"), (0x12, "Alt_L"), (0x5B, "Super_L")):
            with self.subTest(keysym):
                # The modifier goes down at once and would come up only after 60 s.
                self.load(f"{keysym}.tpr", b"r", [record(vk, 0, 0, 256), record(vk, 0, 60000, 257)])
                self.wait_until(lambda: self.status() == "2 개", 5, "the recording loaded")
                held = x_client.keycode_of(keysym)
                client = self.focus_client()
                self.start()
                self.wait_until(lambda: x_client.held_down() == ([held], []), 10, f"{keysym} held")
                x_client.hotkey("ctrl", "F3")
                self.wait_until(lambda: self.prog.button("시작하기").enabled, 5, "the run stopped by Ctrl+F3")
                self.wait_until(lambda: x_client.held_down() == ([], []), 5, "nothing held")
                self.assertEqual([e for e in client.stop() if e.detail == "F3"], [], "the focused client never saw F3")
        # Outside a run, Ctrl+Shift+F3 is the focused program's again.
        client = self.focus_client()
        x_client.hotkey("ctrl", "shift", "F3")
        self.wait_until(lambda: any(e.detail == "F3" for e in client.events()), 5, "F3 reaching the focused client")
