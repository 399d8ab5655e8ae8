"""The program's own message boxes and file chooser, found on the accessibility bus and answered as a
person would: a click on the box's button, a path typed into the chooser."""

import time

import pyatspi

import x_client
from tapora_program import CAPTION, role_of, walk


def _app_windows(prog):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != prog.proc.pid:
                continue
        except Exception:  # an application that left while we looked
            continue
        return [w for w in (app.getChildAtIndex(j) for j in range(app.childCount)) if w is not None]
    return []


def _showing(acc):
    try:
        acc.clear_cache()
    except AttributeError:
        pass
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def _other_window(prog, predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        for w in _app_windows(prog):
            if w.name != CAPTION and _showing(w) and predicate(w):
                return w
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.05)


def _button(window, name):
    for acc in walk(window):
        if role_of(acc) == "push button" and acc.name.replace("&", "") == name:
            return acc
    raise AssertionError(f"the window {window.name!r} has no button {name!r}")


def _click(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x_client.click_at(e.x + e.width // 2, e.y + e.height // 2)


class MessageBox:
    def __init__(self, window):
        self.window = window

    @property
    def text(self):
        labels = [a.name for a in walk(self.window) if role_of(a) == "label" and a.name]
        return "\n".join(labels)

    def press(self, name="확인", timeout=5):
        _click(_button(self.window, name))
        deadline = time.monotonic() + timeout
        while _showing(self.window):
            if time.monotonic() > deadline:
                raise AssertionError(f"the box {self.text!r} did not close")
            time.sleep(0.05)


def wait_message_box(prog, timeout=10):
    """The next message box of the program (one with a 확인 or 예 button)."""
    def is_box(w):
        return any(role_of(a) == "push button" and a.name.replace("&", "").startswith(("확인", "예"))
                   for a in walk(w))
    return MessageBox(_other_window(prog, is_box, timeout, "message box"))


def choose_file(prog, path, timeout=10):
    """Answers the open file chooser with path: written into its name field, confirmed with Open."""
    chooser = _other_window(prog, lambda w: w.name == "열기", timeout, "file chooser")
    names = [a for a in walk(chooser) if role_of(a) in ("text", "entry")
             and a.getState().contains(pyatspi.STATE_EDITABLE) and a.name.startswith("File name")]
    if len(names) != 1:
        raise AssertionError("the file chooser has no name field")
    names[0].queryEditableText().setTextContents(path)
    _button(chooser, "Open").queryAction().doAction(0)
    deadline = time.monotonic() + timeout
    while _showing(chooser):
        if time.monotonic() > deadline:
            raise AssertionError("the file chooser did not close")
        time.sleep(0.05)
    # No window manager gives the main window the keyboard back when a modal window closes.
    x_client.focus_window(prog.window_id)


def wait_menu(prog, timeout=10):
    """Waits until a menu of the program (the window menu, a context menu) is open: a window of the
    program's own mapped beside its main window. (Qt's menus are not windows on the accessibility bus.)"""
    deadline = time.monotonic() + timeout
    while True:
        shown = x_client.xdotool("search", "--onlyvisible", "--pid", prog.proc.pid).split()
        if any(int(w) != prog.window_id for w in shown):
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"no menu within {timeout} s")
        time.sleep(0.05)
