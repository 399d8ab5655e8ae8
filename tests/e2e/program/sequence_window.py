"""The sequence group of the main window as a person uses it: action files chosen with Browse, rows
clicked, buttons pressed, the entry dialog typed into, message boxes answered; and the file and
rows read back. For the sequence tests."""

import os
import struct
import subprocess
import time

import pyatspi

import x_client
from tapora_program import Control, _fresh, artifacts_dir, role_of, walk

ENTRY_DIALOG = "Sequence Dialog"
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
    found = [a for a in walk(window) if a.name.replace("&", "") == name and role_of(a) in roles]
    if len(found) != 1:
        raise AssertionError(f"expected one {roles} named {name!r} in {window.name!r}, found {len(found)}")
    return Control(found[0])


class SequenceWindow:
    """Mixed into a ProgramTestCase that has started self.prog and set self.windows and self.file."""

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
        # One call, one moment: row by row, a change between two reads would show both rows.
        return sorted(self.prog.control("임의 작업 목록").acc.queryTable().getSelectedRows())

    def browse(self, path):
        self.focus_main()
        self.press("찾아보기")
        chooser = self.windows.wait("열기")
        names = [a for a in walk(chooser) if role_of(a) in ("text", "entry") and
                 a.getState().contains(pyatspi.STATE_EDITABLE) and a.name.startswith("File name")]
        self.assertEqual(len(names), 1, "the chooser's name field")
        names[0].queryEditableText().setTextContents(path)
        find(chooser, "Open", ("push button",)).acc.queryAction().doAction(0)
        self.windows.wait_gone("열기")
        self.focus_main()

    def answer(self, title, button):
        """Presses button of the open message box captioned title."""
        box = self.windows.wait(title)
        text = "\n".join(a.name for a in walk(box) if role_of(a) == "label" and a.name)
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
