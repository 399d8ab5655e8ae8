"""Editing a sequence in the real program: the entry dialog with a value it refuses, the moves, the
deletes and a pause, each change in the file at once; and the About box from the window's menu."""

import os
import shutil
import struct
import subprocess
import tempfile
import time

import pyatspi

import x_client
from tapora_program import Control, ProgramTestCase, _fresh, artifacts_dir, walk

ENTRY_DIALOG = "Sequence Dialog"
ABOUT_BOX = "Tapora 정보"
LEFT, RIGHT = 513, 516


def record(x, y, time_, message=LEFT, delay_only=0, repeat=1):
    return (x, y, time_, message, delay_only, repeat)


def file_bytes(kind, records):
    return b"tpr" + kind + struct.pack("<I", len(records)) + b"".join(struct.pack("<iiIIiI", *r) for r in records)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def row_of(r):
    x, y, time_, message, delay_only, repeat = r
    if delay_only:
        return ["-", "-", "-", str(time_), "-"]
    return [str(x), str(y), str(repeat), str(time_), "L" if message == LEFT else "R"]


class ProgramWindows:
    """The program's other top-level windows (dialogs, message boxes, the chooser, menus)."""

    def __init__(self, prog):
        self.prog = prog

    def _windows(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.prog.proc.pid:
                    continue
            except Exception:  # an application that left while we looked
                continue
            return [w for w in (_fresh(app).getChildAtIndex(j) for j in range(app.childCount)) if w is not None]
        return []

    def showing(self, title):
        for w in self._windows():
            if _fresh(w).name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        return None

    def wait(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            w = self.showing(title)
            if w is not None:
                return w
            time.sleep(0.05)
        shot = os.path.join(artifacts_dir(), f"no-window-{int(time.time())}.png")
        subprocess.run(["import", "-window", "root", shot], timeout=30)
        raise AssertionError(f"no window {title!r} within {timeout} s; screenshot {shot}")

    def wait_gone(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while self.showing(title) is not None:
            if time.monotonic() > deadline:
                raise AssertionError(f"the window {title!r} did not close")
            time.sleep(0.05)


def click(control, button=1):
    """A click at the middle of control; the pointer may be there already."""
    x_client.move_pointer(*control.center())
    x_client.xdotool("click", button)


def find(window, name, roles):
    found = [a for a in walk(window) if a.name.replace("&", "") == name and a.getRoleName() in roles]
    if len(found) != 1:
        raise AssertionError(f"expected one {roles} named {name!r} in {window.name!r}, found {len(found)}")
    return Control(found[0])


class SequenceEditingTest(ProgramTestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.prog = self.start_program()
        self.windows = ProgramWindows(self.prog)
        self.file = os.path.join(self.dir, "seq.tpr")

    # --- the main window ---

    def focus_main(self):
        # No window manager gives the main window the keyboard back when a modal window closes.
        x_client.focus_window(self.prog.window_id)

    def press(self, name):
        click(self.prog.button(name))

    def rows(self):
        table = self.prog.control("임의 작업 목록").acc.queryTable()
        return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]

    def select_row(self, row):
        """A click on the row, as a person selects it."""
        cell = self.prog.control("임의 작업 목록").acc.queryTable().getAccessibleAt(row, 0)
        click(Control(cell))
        self.wait_until(lambda: self.selected_rows() == [row], 5, f"row {row} to be selected")

    def selected_rows(self):
        table = self.prog.control("임의 작업 목록").acc.queryTable()
        return [r for r in range(table.nRows) if table.isRowSelected(r)]

    def browse(self, path):
        self.focus_main()
        self.press("찾아보기")
        chooser = self.windows.wait("열기")
        names = [a for a in walk(chooser) if a.getRoleName() in ("text", "entry") and
                 a.getState().contains(pyatspi.STATE_EDITABLE) and a.name.startswith("File name")]
        self.assertEqual(len(names), 1, "the chooser's name field")
        names[0].queryEditableText().setTextContents(path)
        find(chooser, "Open", ("push button",)).acc.queryAction().doAction(0)
        self.windows.wait_gone("열기")
        self.focus_main()

    def answer(self, title, button):
        """Presses button of the open message box captioned title."""
        box = self.windows.wait(title)
        text = "\n".join(a.name for a in walk(box) if a.getRoleName() == "label" and a.name)
        click(find(box, button, ("push button",)))
        self.windows.wait_gone(title)
        self.focus_main()
        return text

    def file_is(self, records, what):
        want = file_bytes(b"s", records)
        self.wait_until(lambda: read(self.file) == want, 5, f"the file after {what}")
        self.wait_until(lambda: self.rows() == [row_of(r) for r in records], 5, f"the rows after {what}")

    def load(self, records):
        with open(self.file, "wb") as f:
            f.write(file_bytes(b"s", records))
        self.browse(self.file)
        self.wait_until(lambda: self.rows() == [row_of(r) for r in records], 5, "the loaded rows")

    # --- the entry dialog ---

    def entry_dialog(self):
        window = self.windows.wait(ENTRY_DIALOG)
        x_client.focus_window(x_client.find_window(f"^{ENTRY_DIALOG}$", self.prog.proc.pid, timeout=10))
        return window

    def type_into(self, window, name, text):
        edit = find(window, name, ("text", "entry"))
        edit.focus()
        x_client.key("ctrl+a", "BackSpace")
        if text:
            x_client.xdotool("type", text)
        self.wait_until(lambda: edit.text() == text, 5, f"{name!r} to read {text!r}")

    def test_every_change_to_the_sequence_reaches_the_file_at_once(self):
        a, b, c = record(10, 20, 100), record(30, 40, 50, RIGHT, 0, 2), record(50, 60, 0, LEFT, 0, 3)
        self.load([a, b, c])

        # An edit in the dialog, with a value it refuses first.
        self.select_row(1)
        self.press("선택 수정")
        dialog = self.entry_dialog()
        self.assertEqual(find(dialog, "X 좌표", ("text", "entry")).text(), "30")
        self.assertEqual(find(dialog, "반복횟수", ("text", "entry")).text(), "2")
        self.assertTrue(find(dialog, "오른쪽 버튼", ("radio button",)).checked)
        self.type_into(dialog, "X 좌표", "")
        self.type_into(dialog, "Y 좌표", "45")
        self.type_into(dialog, "지연시간", "70")
        click(find(dialog, "수정", ("push button",)))
        self.assertIn("양의 정수를 입력하십시오.", self.answer("Tapora", "확인"))
        self.assertIsNotNone(self.windows.showing(ENTRY_DIALOG), "the dialog stays open")
        self.assertEqual(read(self.file), file_bytes(b"s", [a, b, c]))
        dialog = self.entry_dialog()
        self.type_into(dialog, "X 좌표", "35")
        click(find(dialog, "왼쪽 버튼", ("radio button",)))
        x_client.key("Return")  # Enter is 수정
        self.windows.wait_gone(ENTRY_DIALOG)
        b = record(35, 45, 70, LEFT, 0, 2)
        self.file_is([a, b, c], "the edit")
        self.assertEqual(self.selected_rows(), [], "no row selected after an edit")

        self.select_row(2)
        self.press("위로")
        self.file_is([a, c, b], "a move up")
        self.assertEqual(self.selected_rows(), [1], "the moved row stays selected")
        self.press("위로")
        self.file_is([c, a, b], "a second move up")
        self.press("아래로")
        self.file_is([a, c, b], "a move down")
        self.assertEqual(self.selected_rows(), [1])

        self.press("지연시간")
        pause = record(0, 0, 100, LEFT, 1, 1)
        self.file_is([a, c, b, pause], "a pause")

        self.select_row(0)
        self.press("선택 삭제")
        self.file_is([c, b, pause], "a delete")
        self.assertEqual(self.selected_rows(), [], "no row selected after a delete")
        self.press("선택 삭제")  # nothing is selected: nothing goes
        time.sleep(0.3)
        self.file_is([c, b, pause], "a second delete")

        self.press("모든 항목 삭제")
        self.assertEqual(self.answer("주의1!", "아니요(N)"), "파일의 모든 내용이 삭제 됩니다.")
        self.file_is([c, b, pause], "No to delete all")
        self.press("모든 항목 삭제")
        self.answer("주의1!", "예(Y)")
        self.file_is([], "delete all")
        self.assertIsNone(self.prog.proc.poll(), "the program still runs")

    def test_the_about_box_opens_from_the_window_menu_and_closes_with_enter_and_with_escape(self):
        start = self.prog.button("시작하기").extents()
        stop = self.prog.button("멈추기").extents()
        exit_ = self.prog.button("종료하기").extents()
        # A right click where no control is shown: between Stop and Exit.
        spot = ((stop[0] + stop[2] + exit_[0]) // 2, start[1] + start[3] // 2)
        for way, close_key in (("context menu", "Return"), ("Alt+Space", "Escape")):
            with self.subTest(way=way):
                self.focus_main()
                if way == "context menu":
                    x_client.click_at(*spot, button=3)
                else:
                    x_client.key("alt+space")
                # The menu takes the keyboard; its one entry comes after a separator.
                time.sleep(0.5)
                x_client.key("Down", "Return")
                about = self.windows.wait(ABOUT_BOX)
                labels = [a.name for a in walk(about) if a.getRoleName() == "label"]
                for text in ("Tapora", "2018 Tapora 제작진", "배포 사이트: 소스 저장소", "제작 사이트: 소스 저장소",
                             "본 프로그램은 일명 오토 마우스입니다."):
                    self.assertIn(text, labels)
                if way == "context menu":
                    shot = os.path.join(artifacts_dir(), "about-box.png")
                    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
                x_client.focus_window(x_client.find_window(f"^{ABOUT_BOX}$", self.prog.proc.pid, timeout=10))
                x_client.key(close_key)
                self.windows.wait_gone(ABOUT_BOX)
                self.assertIsNone(self.prog.proc.poll(), "the main window stays")
