"""The real program on the headless sway of tools/with-sway.sh, driven from outside as a person
would: its window found in sway's tree by app_id and pid, its controls on the accessibility bus
(tools/with-a11y-bus.sh), pressed through their AT-SPI actions or clicked with the test's own
pointer at the window's place in the tree plus the control's extents (window-relative on Wayland).

Paths come from the build: TAPORA_PROGRAM, TAPORA_WAYLAND_EVENT_PROBE, TAPORA_WAYLAND_INJECTOR."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
import sway_desktop  # noqa: E402
from sway_desktop import SwayDesktop, wait_until  # noqa: E402
from tapora_program import CAPTION, Control, NamedControls, _children, _fresh, role_of, walk  # noqa: E402
from test_action_files import action_file, record  # noqa: E402,F401  (the tests take them from here)

WIDTH, HEIGHT = 1920, 1080
APP_ID = "org.tapora.Tapora"
LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP, KEY_DOWN, KEY_UP = 513, 514, 516, 517, 256, 257


def press(control):
    """Presses a control through its accessible action: no pointer or key of ours is involved."""
    control.acc.queryAction().doAction(0)


def program_env(**extra):
    env = dict(os.environ)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("TAPORA_BACKEND", None)
    env.update(extra)
    return env


def children_of(pid):
    """Process ids whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def gone(pid):
    """Whether the process has ended (a zombie counts: it runs no more)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class SwayProgram(NamedControls):
    """A running instance of the program with its main window found in sway's tree and on AT-SPI."""

    def __init__(self, workdir, name, injector, env=None, before_window=None):
        """before_window(self), when given, runs once the process has started and before the main
        window is waited for: a box shown ahead of the window (the once-per-user notices) is
        answered there."""
        self.injector = injector
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        self._out = open(self.out_path, "w")
        self._err = open(self.err_path, "w")
        self.proc = subprocess.Popen([os.environ["TAPORA_PROGRAM"]], env=env or program_env(),
                                     stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err)
        self.window = None
        try:
            if before_window is not None:
                before_window(self)
            self.node = wait_until(self._sway_window, 20, "the program's window in sway's tree")
            self.window = wait_until(self._accessible_window, 20, "the main window on the accessibility bus")
            self._controls = list(walk(self.window))
        except BaseException:
            self.kill()
            raise AssertionError(f"the program did not come up; exit code {self.proc.poll()}; "
                                 f"stderr: {self.stderr()!r}") from None

    def _sway_window(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the program exited with {self.proc.returncode}; stderr: {self.stderr()!r}")
        return next((w for w in sway_desktop.windows()
                     if w.get("app_id") == APP_ID and w.get("pid") == self.proc.pid and w.get("name") == CAPTION),
                    None)

    def _accessible_window(self):
        for app in _children(pyatspi.Registry.getDesktop(0)):
            try:
                if app.get_process_id() != self.proc.pid:
                    continue
            except Exception:  # an application that left while we looked
                continue
            for w in _children(app):
                if w.name == CAPTION and w.childCount > 0:
                    return w
        return None

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr_lines(self):
        return [l for l in self.stderr().splitlines() if l.strip()]

    # --- controls ---

    def status(self):
        return self.label("레코딩 수").text()

    def rows(self):
        table = self.control("임의 작업 목록").acc.queryTable()
        return [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]

    def window_rect(self):
        node = self._sway_window()
        if node is None:
            raise AssertionError("the program's window left sway's tree")
        return sway_desktop.rect(node)

    def spot(self, control):
        """The middle of a control in layout coordinates: the window's place plus the control's
        window-relative extents."""
        wx, wy, _, _ = self.window_rect()
        e = control.acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return wx + e.x + e.width // 2, wy + e.y + e.height // 2

    def click(self, control):
        """A real click of the test's pointer on the control."""
        self.injector.move(*self.spot(control))
        self.injector.click()

    def type_into(self, edit, text):
        """Clicks into an edit and types text over what it holds, as a person does (the program
        reads what is typed, not what an accessible client sets)."""
        self.click(edit)
        wait_until(lambda: edit.focused, 5, f"the focus in {edit.acc.name!r}")
        self.injector.keydown("Control_L")
        self.injector.key("a")
        self.injector.keyup("Control_L")
        for ch in text:
            self.injector.key(ch)
        wait_until(lambda: edit.text() == text, 5, f"{text!r} in {edit.acc.name!r}")

    def set_interval(self, seconds, hundredths):
        # Hundredths first: the program turns an interval of 0 into one of its least.
        self.type_into(self.edit("1/100 초"), str(hundredths))
        self.type_into(self.edit("초"), str(seconds))

    def running(self):
        return not self.button("시작하기").enabled

    # --- other windows of the program ---

    def windows_named(self, title):
        for app in _children(pyatspi.Registry.getDesktop(0)):
            try:
                if app.get_process_id() != self.proc.pid:
                    continue
            except Exception:
                continue
            for w in _children(_fresh(app)):
                if _fresh(w).name == title and w.getState().contains(pyatspi.STATE_SHOWING):
                    yield w

    def window_named(self, title, timeout=10):
        return wait_until(lambda: next(self.windows_named(title), None), timeout, f"a window {title!r}")

    def browse(self, path):
        """Browse, with path written into the chooser's name field and confirmed with Open."""
        press(self.button("찾아보기"))
        chooser = self.window_named("열기")
        names = [a for a in walk(chooser) if role_of(a) in ("text", "entry") and
                 a.getState().contains(pyatspi.STATE_EDITABLE) and a.name.startswith("File name")]
        if len(names) != 1:
            raise AssertionError("the chooser has no name field")
        names[0].queryEditableText().setTextContents(path)
        opens = [a for a in walk(chooser) if role_of(a) == "push button" and a.name.replace("&", "") == "Open"]
        if len(opens) != 1:
            raise AssertionError("the chooser has no Open button")
        opens[0].queryAction().doAction(0)
        wait_until(lambda: next(self.windows_named("열기"), None) is None, 10, "the chooser to close")

    def message_box(self, timeout=10):
        """The open message box (captioned "Tapora"): its labels' text and its 확인 button."""
        box = self.window_named("Tapora", timeout)
        text = "\n".join(a.name for a in walk(box) if role_of(a) == "label" and a.name)
        ok = [a for a in walk(box) if role_of(a) == "push button" and a.name.replace("&", "") == "확인"]
        if len(ok) != 1:
            raise AssertionError(f"the message box {text!r} has no 확인 button")
        return text, Control(ok[0])

    # --- the end ---

    def guardian(self):
        """The pid of the program's guardian process, or None."""
        return next((p for p in children_of(self.proc.pid) if process_name(p) == "tapora-guardian"), None)

    def close_window(self):
        """Closes the main window as the compositor's close does (a close request)."""
        sway_desktop.command(f"[pid={self.proc.pid} app_id=\"^{APP_ID}$\"] kill")

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            if self.wait_exit(5) is None:
                self.proc.kill()
                self.proc.wait()
        for f in (self._out, self._err):
            f.close()


class SwayProgramTestCase(unittest.TestCase):
    """A sway desktop with the injector and probe window A filling the output, for each test; the
    program started on request and ended afterwards, whatever the test did."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="sway-program.")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.desktop = SwayDesktop()
        self.addCleanup(self.desktop.close)
        self.probe = self.desktop.open_probe("A")
        self.probe.wait_rect((0, 0, WIDTH, HEIGHT))
        self.injector = self.desktop.start_injector()
        self.probe.wait_devices()

    def start_program(self, variant="", env=None, before_window=None):
        name = self.id().rsplit(".", 1)[-1] + (f"-{variant}" if variant else "")
        prog = SwayProgram(self.workdir, name, self.injector, env, before_window)
        self.addCleanup(self.end_program, prog)
        return prog

    def end_program(self, prog):
        """Leaves the program as a user would (a close request), so it lets go of what it holds."""
        if prog.proc.poll() is None:
            try:
                prog.close_window()
            except (RuntimeError, AssertionError):
                pass
            prog.wait_exit(10)
        prog.kill()

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write(self, name, kind, records):
        with open(self.path(name), "wb") as f:
            f.write(action_file(kind, records))
        return self.path(name)

    def load_recording(self, prog, name, records):
        """Writes records (ActionRecord bytes) as a recording file and chooses it with Browse."""
        prog.browse(self.write(name, b"r", records))
        wait_until(lambda: prog.status() == f"{len(records)} 개", 5, "the recording loaded")

    def focus_probe(self, probe=None):
        """Gives probe (A by default) the keyboard focus, as a person clicking into it would."""
        probe = probe or self.probe
        sway_desktop.command(f'[title="^{probe.title}$"] focus')
        wait_until(probe.has_keyboard, 5, f"the keyboard focus in {probe.title}")

    def hotkey(self, key, modifier="Control_L", hold=0.05):
        """Ctrl+key from the test's own keyboard; Ctrl is let go hold seconds after the key."""
        self.injector.keydown(modifier)
        self.injector.key(key)
        time.sleep(hold)
        self.injector.keyup(modifier)

    def start_run(self, prog):
        press(prog.button("시작하기"))
        wait_until(prog.running, 5, "the run under way")

    def untick_repeat(self, prog):
        box = prog.control("반복 재생", "check box")
        if box.checked:
            # A real click: the box's accessible action changes only what it shows.
            prog.click(box)
        wait_until(lambda: not box.checked, 5, "the repeat box unticked")
