"""A sequence played by the real program while the person edits it: a run started by the hotkey while
the delete-all question or the entry dialog waits plays the sequence as it was at Start, and the
change still reaches the file. The clicks are checked by what reaches the X server."""

import os
import shutil
import tempfile
import time

import x_client
from event_log import EventLog
from sequence_window import ENTRY_DIALOG, LEFT, RIGHT, ProgramWindows, SequenceWindow, click, record
from tapora_program import ProgramTestCase, artifacts_dir, probe_path

# Far from the centred window and its dialogs: the program's clicks there touch nothing of ours.
A = record(150, 150, 300, LEFT, 0, 1)   # one left click, then 3 s
B = record(300, 200, 30, RIGHT, 0, 2)   # two right clicks, 0.3 s after each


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
        # Every click falls due on one grid from the first (the server's stamps, in ms): never sooner.
        self.assertGreaterEqual(presses[1].server_ms - presses[0].server_ms, 3000 - 1)
        self.assertGreaterEqual(presses[2].server_ms - presses[0].server_ms, 3300 - 1)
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
