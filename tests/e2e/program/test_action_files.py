"""Action files chosen with Browse in the real program: the chooser, what a recording file and a
sequence file show once loaded, and a file that cannot be opened or that memory does not suffice
for, which gets its message while the program goes on with what it had."""

import os
import resource
import shutil
import struct
import subprocess
import tempfile
import time

import pyatspi

import x_client
from tapora_program import ProgramTestCase, _fresh, artifacts_dir, role_of, walk

CHOOSER_TITLE = "열기"
BOX_TITLE = "Tapora"


def record(x, y, time_, message, delay_only=0, repeat=1):
    return struct.pack("<iiIIiI", x, y, time_, message, delay_only, repeat)


def action_file(kind, records):
    return b"tpr" + kind + struct.pack("<I", len(records)) + b"".join(records)


class ChooserTestCase(ProgramTestCase):
    """A program started for each test, with a scratch folder and Browse driven through the chooser."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.prog = self.start_program()

    def path(self, name):
        return os.path.join(self.dir, name)

    def showing_windows(self, title):
        """The program's top-level windows with this title that are showing."""
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.prog.proc.pid:
                    continue
            except Exception:
                continue
            for j in range(_fresh(app).childCount):
                w = app.getChildAtIndex(j)
                if w is not None and _fresh(w).name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                    yield w

    def window_named(self, title, timeout=10):
        """A top-level window of the program on the accessibility bus, found by its title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            w = next(self.showing_windows(title), None)
            if w is not None:
                return w
            time.sleep(0.05)
        self.fail(f"no window {title!r} within {timeout} s")

    def window_gone(self, title):
        """No window of the program with this title is showing."""
        return next(self.showing_windows(title), None) is None

    def browse(self, path, before_open=None):
        """Presses Browse and types path into the chooser's name field, as a person does; before_open
        runs just before Open is pressed."""
        # No window manager gives the main window the keyboard back when a modal window closes.
        x_client.focus_window(self.prog.window_id)
        self.prog.button("찾아보기").press_space()
        chooser = self.window_named(CHOOSER_TITLE)
        names = [a for a in walk(chooser) if role_of(a) in ("text", "entry") and
                 a.getState().contains(pyatspi.STATE_EDITABLE) and a.name.startswith("File name")]
        self.assertEqual(len(names), 1, "the chooser's name field")
        names[0].queryEditableText().setTextContents(path)
        opens = [a for a in walk(chooser) if role_of(a) == "push button" and a.name in ("Open", "&Open")]
        self.assertEqual(len(opens), 1, "the chooser's Open button")
        if before_open is not None:
            before_open()
        opens[0].queryAction().doAction(0)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.window_gone(CHOOSER_TITLE):
                return
            time.sleep(0.05)
        shot = os.path.join(artifacts_dir(), f"{self.id().rsplit('.', 1)[-1]}-chooser.png")
        subprocess.run(["import", "-window", "root", shot], timeout=30)
        self.fail(f"the chooser did not close; screenshot {shot}")

    def rows(self):
        table = self.prog.control("임의 작업 목록").acc.queryTable()
        return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]

    def status(self):
        return self.prog.label("레코딩 수").text()


class ActionFileTest(ChooserTestCase):
    def test_a_recording_file_loads_with_its_count_and_the_recording_mode(self):
        with open(self.path("rec.tpr"), "wb") as f:
            f.write(action_file(b"r", [record(10, 20, 0, 513), record(10, 20, 40, 514), record(65, 0, 90, 256)]))
        self.browse(self.path("rec.tpr"))
        self.wait_until(lambda: self.status() == "3 개", 5, "the status to count 3 events")
        self.assertEqual(self.prog.edit("파일 경로").text(), self.path("rec.tpr"))
        self.assertTrue(self.prog.control("레코딩 - A(반복 재생), C").checked)
        self.assertEqual(self.rows(), [])

    def test_a_sequence_file_shows_its_rows_and_a_new_name_makes_an_empty_file(self):
        entries = [record(5, 6, 100, 513, 0, 2), record(7, 8, 50, 513, 1, 9), record(9, 10, 20, 516, 0, 1)]
        with open(self.path("seq.tpr"), "wb") as f:
            f.write(action_file(b"s", entries))
        self.browse(self.path("seq.tpr"))
        self.wait_until(lambda: len(self.rows()) == 3, 5, "three rows")
        self.assertEqual(self.rows(), [["5", "6", "2", "100", "L"], ["-", "-", "-", "50", "-"], ["9", "10", "1", "20", "R"]])
        self.assertTrue(self.prog.control("임의 클릭 - A(반복 재생), D").checked)
        self.assertEqual(self.status(), "0 개")

        # A name typed without its extension gets ".tpr" and is made, empty.
        self.browse(self.path("fresh"))
        self.wait_until(lambda: self.rows() == [], 5, "the rows to go")
        self.assertEqual(self.prog.edit("파일 경로").text(), self.path("fresh.tpr"))
        self.assertEqual(os.path.getsize(self.path("fresh.tpr")), 0)
        self.assertEqual(os.stat(self.path("fresh.tpr")).st_mode & 0o777, 0o600)

    def test_a_file_that_cannot_be_opened_gets_its_message_and_the_program_goes_on(self):
        entries = [record(5, 6, 100, 513, 0, 2)]
        with open(self.path("seq.tpr"), "wb") as f:
            f.write(action_file(b"s", entries))
        self.browse(self.path("seq.tpr"))
        self.wait_until(lambda: len(self.rows()) == 1, 5, "one row")

        bad = self.path("missing/a.tpr")
        self.browse(bad)
        box = self.window_named(BOX_TITLE)
        texts = [a.name for a in walk(box) if role_of(a) == "label"]
        self.assertTrue(any(bad in t for t in texts), f"the message names the file: {texts}")
        ok = [a for a in walk(box) if role_of(a) == "push button" and a.name == "확인"]
        self.assertEqual(len(ok), 1, "the message's OK button")
        ok[0].queryAction().doAction(0)
        self.wait_until(lambda: self.window_gone(BOX_TITLE), 10, "the message to close")

        self.assertIsNone(self.prog.proc.poll(), "the program still runs")
        self.assertEqual(self.prog.edit("파일 경로").text(), self.path("seq.tpr"))
        self.assertEqual(self.rows(), [["5", "6", "2", "100", "L"]])
        self.assertTrue(self.prog.control("임의 클릭 - A(반복 재생), D").checked)
        self.assertFalse(os.path.exists(self.path("missing")))
        # And the next Browse works as ever.
        self.browse(self.path("seq.tpr"))
        self.wait_until(lambda: len(self.rows()) == 1, 5, "one row again")

    def test_a_file_too_large_for_the_memory_left_gets_its_message_and_no_file_changes(self):
        entries = [record(5, 6, 100, 513, 0, 2)]
        with open(self.path("seq.tpr"), "wb") as f:
            f.write(action_file(b"s", entries))
        self.browse(self.path("seq.tpr"))
        self.wait_until(lambda: len(self.rows()) == 1, 5, "one row")
        # Three million entries: their records fit in the memory left, their rows do not.
        big = action_file(b"s", [record(1234, 567, 100, 516, 0, 3)] * 3000000)
        with open(self.path("big.tpr"), "wb") as f:
            f.write(big)
        pid = self.prog.proc.pid
        unlimited = resource.prlimit(pid, resource.RLIMIT_AS)
        self.addCleanup(lambda: self.prog.proc.poll() is None and resource.prlimit(pid, resource.RLIMIT_AS, unlimited))

        def limit():
            # As `ulimit -v` would, once the chooser is open: room for the records, not for the rows.
            with open(f"/proc/{pid}/status") as status:
                size_kib = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
            resource.prlimit(pid, resource.RLIMIT_AS, ((size_kib + 150 * 1024) * 1024, unlimited[1]))

        self.browse(self.path("big.tpr"), before_open=limit)
        box = self.window_named(BOX_TITLE)
        texts = [a.name for a in walk(box) if role_of(a) == "label"]
        self.assertIn("메모리가 부족하여 파일을 불러오지 못했습니다: " + self.path("big.tpr"), texts)
        ok = [a for a in walk(box) if role_of(a) == "push button" and a.name == "확인"]
        ok[0].queryAction().doAction(0)
        self.wait_until(lambda: self.window_gone(BOX_TITLE), 10, "the message to close")
        resource.prlimit(pid, resource.RLIMIT_AS, unlimited)

        self.assertIsNone(self.prog.proc.poll(), "the program still runs")
        self.assertEqual(self.prog.edit("파일 경로").text(), self.path("seq.tpr"))
        self.assertEqual(self.rows(), [["5", "6", "2", "100", "L"]])
        # The next change goes to the file the window shows; the large one stays as it was.
        x_client.focus_window(self.prog.window_id)
        self.prog.button("지연시간").press_space()
        self.wait_until(lambda: len(self.rows()) == 2, 5, "the pause's row")
        self.wait_until(lambda: os.path.getsize(self.path("seq.tpr")) == 8 + 2 * 24, 5, "the pause to be saved")
        with open(self.path("big.tpr"), "rb") as f:
            self.assertEqual(f.read(), big)
