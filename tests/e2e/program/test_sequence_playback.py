"""Sequences played by the real program: one built in the window by picking, a pause, an edit, moves
and a delete plays its clicks where and when it should and highlights each row; and a run started by
the hotkey while the delete-all question or the entry dialog waits plays the sequence as it was at
Start, while the change still reaches the file. Clicks are checked by what reaches the X server."""

import os
import subprocess
import shutil
import tempfile
import time

import x_client
from event_log import EventLog
from sequence_window import ENTRY_DIALOG, LEFT, RIGHT, ProgramWindows, SequenceWindow, click, find, record
from tapora_program import ProgramTestCase, artifacts_dir, probe_path

# Far from the centred window and its dialogs: the program's clicks there touch nothing of ours.
A = record(150, 150, 300, LEFT, 0, 1)   # one left click, then 3 s
B = record(300, 200, 30, RIGHT, 0, 2)   # two right clicks, 0.3 s after each
SLICE_MS = 10


class SequencePlaybackTest(SequenceWindow, ProgramTestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.prog = self.start_program()
        self.windows = ProgramWindows(self.prog)
        self.file = os.path.join(self.dir, "seq.tpr")

    def event_log(self):
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.events")
        self.addCleanup(log.stop)
        return log

    def play_once(self):
        """The repeat box unticked, so that a run plays one pass and ends."""
        box = self.prog.control("반복 재생", "check box")
        if box.checked:
            click(box)
            self.wait_until(lambda: not box.checked, 5, "the repeat box to be unticked")

    def program_presses(self, log):
        spots = {(A[0], A[1]), (B[0], B[1])}
        return [e for e in log.events() if e.kind == "bpress" and (e.x, e.y) in spots]

    def assert_played_a_then_b(self, presses, changed_at):
        """changed_at: time.monotonic() when the change had reached the file, before B played."""
        self.assertEqual([(p.detail, p.x, p.y) for p in presses],
                         [("1", 150, 150), ("3", 300, 200), ("3", 300, 200)])
        # Every click falls due on one grid from the first (the server's stamps, in ms): none sooner
        # than its delays say, but for the slice by which the first one itself may have arrived late.
        self.assertGreaterEqual(presses[1].server_ms - presses[0].server_ms, 3000 - SLICE_MS)
        self.assertGreaterEqual(presses[2].server_ms - presses[0].server_ms, 3300 - SLICE_MS)
        self.assertLess(changed_at, presses[1].mono, "the change was made while the run played A")

    def start_by_hotkey_and_wait_for_the_first_click(self, log):
        x_client.hotkey("Control_L", "F2")
        log.wait_for(lambda evs: len(self.program_presses(log)) >= 1, 5, "the run's first click")

    def wait_for_the_run_to_end(self, log):
        start = self.prog.button("시작하기")
        self.wait_until(lambda: len(self.program_presses(log)) >= 3 and start.enabled, 10, "the run to end")

    def test_a_start_hotkey_during_the_delete_all_question_plays_the_sequence_as_it_was(self):
        self.load([A, B])
        self.play_once()
        log = self.event_log()
        self.press("모든 항목 삭제")
        self.windows.wait("주의1!")
        self.start_by_hotkey_and_wait_for_the_first_click(log)
        self.answer("주의1!", "예(Y)")
        self.file_is([], "delete all during the run")
        changed_at = time.monotonic()
        self.wait_for_the_run_to_end(log)
        self.assert_played_a_then_b(self.program_presses(log), changed_at)
        self.assertEqual(self.rows(), [])

    def test_a_start_hotkey_during_the_entry_dialog_plays_the_sequence_as_it_was(self):
        self.load([A, B])
        self.play_once()
        log = self.event_log()
        self.select_row(1)
        self.press("선택 수정")
        self.entry_dialog()
        self.start_by_hotkey_and_wait_for_the_first_click(log)
        # B is changed and confirmed while A's second of delay runs.
        dialog = self.entry_dialog()
        self.type_into(dialog, "X 좌표", "350")
        x_client.key("Return")
        self.windows.wait_gone(ENTRY_DIALOG)
        edited = record(350, 200, 30, RIGHT, 0, 2)
        self.file_is([A, edited], "the edit during the run")
        changed_at = time.monotonic()
        self.wait_for_the_run_to_end(log)
        self.assert_played_a_then_b(self.program_presses(log), changed_at)

    # --- a sequence built in the window ---

    def pick(self, spot, button):
        """The pick button, then a click at spot with button: a new entry there."""
        click(self.prog.button("항목 위치 선택"))
        x_client.move_pointer(*spot)
        x_client.xdotool("click", button)

    def test_a_sequence_built_in_the_window_plays_its_clicks_where_and_when_it_should(self):
        self.browse(self.file)  # a new, empty file
        self.focus_main()
        self.type_into(self.prog.window, "항목 지연시간", "100")
        p1, p2 = record(150, 150, 100, LEFT), record(300, 200, 100, RIGHT)
        p3, p4 = record(450, 250, 100, LEFT), record(200, 300, 100, LEFT)
        self.pick((150, 150), 1)
        self.file_is([p1], "a pick with the left button")
        self.pick((300, 200), 3)
        self.file_is([p1, p2], "a pick with the right button")
        self.focus_main()
        self.type_into(self.prog.window, "항목 지연시간", "60")
        self.press("지연시간")
        pause = record(300, 200, 60, LEFT, 1, 1)  # made with the last picked point
        self.file_is([p1, p2, pause], "a pause")
        self.focus_main()
        self.type_into(self.prog.window, "항목 지연시간", "100")
        self.pick((450, 250), 1)
        self.pick((200, 300), 1)
        self.file_is([p1, p2, pause, p3, p4], "two more picks")

        # The first entry edited: a value refused with its message, then two clicks 10 px right.
        self.select_row(0)
        self.press("선택 수정")
        dialog = self.entry_dialog()
        self.type_into(dialog, "반복횟수", "x")
        click(find(dialog, "수정", ("push button",)))
        self.assertIn("양의 정수를 입력하십시오.", self.answer("Tapora", "확인"))
        dialog = self.entry_dialog()
        self.type_into(dialog, "반복횟수", "2")
        self.type_into(dialog, "X 좌표", "160")
        x_client.key("Return")
        self.windows.wait_gone(ENTRY_DIALOG)
        p1 = record(160, 150, 100, LEFT, 0, 2)
        self.file_is([p1, p2, pause, p3, p4], "the edit")

        self.select_row(1)
        self.press("아래로")
        self.file_is([p1, pause, p2, p3, p4], "a move down")
        self.select_row(3)
        self.press("위로")
        self.file_is([p1, pause, p3, p2, p4], "a move up")
        self.select_row(4)
        self.press("선택 삭제")
        self.file_is([p1, pause, p3, p2], "a delete")

        self.play_once()
        log = self.event_log()
        start = self.prog.button("시작하기")
        start_spot = start.center()

        def played():
            return [e for e in log.events() if e.kind == "bpress" and (e.x, e.y) != start_spot]

        click(start)
        self.wait_until(lambda: not start.enabled, 5, "the run to start")
        # Rows as the list shows them while the run plays; the pause's row is never selected.
        seen, shot = [], None
        while not (start.enabled and len(played()) >= 4):
            rows = self.selected_rows()
            if rows and (not seen or seen[-1] != rows):
                seen.append(rows)
            if rows == [2] and shot is None:
                shot = os.path.join(artifacts_dir(), "sequence-playing.png")
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
            self.assertLess(len(played()), 5, "more clicks than the sequence holds")
            time.sleep(0.02)
        presses = played()
        self.assertEqual([(p.detail, p.x, p.y) for p in presses],
                         [("1", 160, 150), ("1", 160, 150), ("1", 450, 250), ("3", 300, 200)])
        # Due times on one grid from the first click: 1 s after each click, 0.6 s of pause.
        for press, due in zip(presses, (0, 1000, 2600, 3600)):
            self.assertGreaterEqual(press.server_ms - presses[0].server_ms, due - SLICE_MS)
        self.assertEqual(seen, [[0], [2], [3]], "each click entry's row while it plays")
        self.assertEqual(self.selected_rows(), [3], "the last one stays selected")
        self.assertIsNotNone(shot)
