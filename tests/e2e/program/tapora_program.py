"""The real program under test: started as a user would start it, its main window found on the X
display and its controls found through the accessibility bus (AT-SPI) by their accessible names.

Paths come from the build (see CMakeLists.txt): TAPORA_PROGRAM, TAPORA_EVENT_PROBE and
TAPORA_E2E_ARTIFACTS (where logs and screenshots go)."""

import os
import signal
import subprocess
import time
import unittest

import pyatspi

import x_client

CAPTION = "Tapora v0.97"
COMBOS_IN_TAB_ORDER = ["지정된 값", "시작키", "종료키", "버튼", "클릭"]


def program_path():
    return os.environ["TAPORA_PROGRAM"]


def probe_path():
    return os.environ["TAPORA_EVENT_PROBE"]


def artifacts_dir():
    path = os.environ.get("TAPORA_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
    os.makedirs(path, exist_ok=True)
    return path


def program_env():
    env = dict(os.environ)
    # Qt's accessibility bridge stays off without a screen reader unless told; GL is not needed.
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_XCB_GL_INTEGRATION"] = "none"
    env.pop("QT_QPA_PLATFORM", None)
    # A Wayland session makes the program show a notice first; the tests run it on plain X11.
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("XDG_SESSION_TYPE", None)
    return env


def _fresh(acc):
    # libatspi caches states and names; the program changes them behind its back.
    try:
        acc.clear_cache()
    except AttributeError:
        pass
    return acc


# AT-SPI renamed roles (2.56 calls a push button "button"): roles are compared by their value, under
# the names of this table.
_ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_RADIO_BUTTON: "radio button",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_ENTRY: "entry",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_LIST: "list",
    pyatspi.ROLE_TABLE: "table",
    pyatspi.ROLE_TREE_TABLE: "tree table",
    pyatspi.ROLE_DIALOG: "dialog",
    pyatspi.ROLE_FRAME: "frame",
}


def role_of(acc):
    """The role of acc under the same name whichever AT-SPI names it."""
    role = acc.getRole()
    return _ROLE_NAMES.get(role, acc.getRoleName())


class Control:
    """One accessible control of the main window."""

    def __init__(self, acc):
        self.acc = acc

    @property
    def name(self):
        return _fresh(self.acc).name

    @property
    def role(self):
        return role_of(self.acc)

    def has_state(self, state):
        return _fresh(self.acc).getState().contains(state)

    @property
    def enabled(self):
        return self.has_state(pyatspi.STATE_ENABLED) and self.has_state(pyatspi.STATE_SENSITIVE)

    @property
    def checked(self):
        return self.has_state(pyatspi.STATE_CHECKED)

    @property
    def focused(self):
        return self.has_state(pyatspi.STATE_FOCUSED)

    @property
    def showing(self):
        return self.has_state(pyatspi.STATE_SHOWING)

    def text(self):
        """What the control shows: an edit's text; a combo box's current item ("" for none); a
        label's description when it has one (a label named apart from its text), else its name."""
        acc = _fresh(self.acc)
        role = self.role
        if role == "combo box":
            # The combo boxes keep their own names; the shown item is their description.
            return acc.description
        if role == "label":
            return acc.description or acc.name
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name

    def extents(self):
        """x, y, width, height on the screen."""
        e = self.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def center(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def focus(self):
        if not self.acc.queryComponent().grabFocus():
            raise AssertionError(f"control {self.acc.name!r} refused the focus")
        deadline = time.monotonic() + 3
        while not self.focused:
            if time.monotonic() > deadline:
                raise AssertionError(f"control {self.acc.name!r} did not take the focus")
            time.sleep(0.01)

    def click(self, button=1):
        """A real pointer click at the middle of the control."""
        x_client.click_at(*self.center(), button=button)

    def press_space(self):
        """Focuses the control and presses Space on it, as a keyboard user does."""
        self.focus()
        x_client.key("space")


def _children(acc):
    return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]


def walk(acc, depth=0):
    """Every descendant of acc, depth first, with the window itself left out."""
    if depth > 0:
        yield acc
    if depth > 8:
        return
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


class NamedControls:
    """Finds the controls of a window, walked once into self._controls, by their accessible names."""

    def all_controls(self):
        return [Control(a) for a in self._controls]

    def controls(self, name, role=None):
        return [Control(a) for a in self._controls
                if a.name.strip() == name and (role is None or role_of(a) == role)]

    def control(self, name, role=None):
        found = self.controls(name, role)
        if len(found) != 1:
            raise AssertionError(f"expected one control named {name!r} (role {role}), found {len(found)}")
        return found[0]

    def button(self, name):
        return self.control(name, "push button")

    def edit(self, name):
        # Edits share names with the labels beside them ("초", "1/100 초").
        found = [c for c in self.controls(name) if c.role in ("text", "entry")]
        if len(found) != 1:
            raise AssertionError(f"expected one edit named {name!r}, found {len(found)}")
        return found[0]

    def label(self, name):
        return self.control(name, "label")


class Program(NamedControls):
    """A running instance of the program with its main window found on X and on AT-SPI."""

    def __init__(self, name):
        self.name = name
        self.log_path = os.path.join(artifacts_dir(), f"{name}.log")
        self._log = open(self.log_path, "w")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program_path()], env=program_env(), stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=subprocess.STDOUT)
        self.window_id = None
        self.window = None  # the AT-SPI frame
        try:
            self._find_window()
        except BaseException:
            self.kill()
            raise

    def _find_window(self):
        self.window_id = x_client.find_window(f"^{CAPTION}$", self.proc.pid, timeout=20)
        if self.window_id is None:
            raise AssertionError(f"no window {CAPTION!r} within 20 s; exit code {self.proc.poll()}; "
                                 f"log {self.log_path}")
        deadline = time.monotonic() + 20
        while True:
            self.window = self._find_accessible_window()
            if self.window is not None and self.window.childCount > 0:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the main window did not appear on the accessibility bus within 20 s")
            time.sleep(0.1)
        self._controls = list(walk(self.window))
        x_client.focus_window(self.window_id)

    def _find_accessible_window(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.proc.pid:
                    continue
            except Exception:  # an application that left while we looked
                continue
            for j in range(app.childCount):
                w = app.getChildAtIndex(j)
                if w is not None and w.name == CAPTION:
                    return w
        return None

    def message_box_button(self, text, timeout=10):
        """The button of the program's open message box (a window captioned with the program's
        name) that reads text."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for app in _children(desktop):
                try:
                    if app.get_process_id() != self.proc.pid:
                        continue
                except Exception:
                    continue
                for w in _children(app):
                    if w.name != "Tapora":
                        continue
                    for a in walk(w):
                        if a.name == text and role_of(a) == "push button":
                            return Control(a)
            time.sleep(0.1)
        raise AssertionError(f"no message box with a button {text!r} within {timeout} s")

    def combo(self, name):
        """A drop-down list, found by its place in the tab order: Qt on Linux reports the current
        item as a combo box's name, so the name cannot find it (the main-window test checks names)."""
        combos = [Control(a) for a in _children(self.window) if role_of(a) == "combo box"]
        if len(combos) != len(COMBOS_IN_TAB_ORDER):
            raise AssertionError(f"expected {len(COMBOS_IN_TAB_ORDER)} combo boxes, found {len(combos)}")
        return combos[COMBOS_IN_TAB_ORDER.index(name)]

    def choose(self, combo_name, index):
        """Picks item index of a drop-down list with the mouse: open it, click the item. (Qt offers
        no focus action for a combo box over AT-SPI, so the keyboard cannot be pointed at it.)"""
        combo, item = self.click_item(combo_name, index)
        shown = combo.text()
        if shown != item.name:
            raise AssertionError(f"{combo_name!r} shows {shown!r} after choosing {item.name!r}")

    def click_item(self, combo_name, index):
        """Opens the drop-down list and clicks item index; returns the combo box and the item."""
        combo = self.combo(combo_name)
        popup = Control(_children(_fresh(combo.acc))[0])
        combo.click()
        deadline = time.monotonic() + 5
        while not popup.showing:
            if time.monotonic() > deadline:
                raise AssertionError(f"the list of {combo_name!r} did not open")
            time.sleep(0.02)
        item = Control(_children(_fresh(popup.acc))[index])
        lx, ly, lw, lh = popup.extents()
        ix, iy, iw, ih = item.extents()
        # Items can report a width beyond the visible list; click inside both.
        x_client.click_at(max(lx, ix) + min(lw, iw) // 2, iy + ih // 2)
        while popup.showing:
            if time.monotonic() > deadline:
                raise AssertionError(f"the list of {combo_name!r} did not close")
            time.sleep(0.02)
        return combo, item

    def set_interval_preset(self, index):
        self.choose("지정된 값", index)

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            if self.wait_exit(3) is None:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


class ProgramTestCase(unittest.TestCase):
    """Starts the program for each test and ends it afterwards, whatever the test did."""

    def start_program(self, variant=""):
        name = self.id().rsplit(".", 1)[-1] + (f"-{variant}" if variant else "")
        prog = Program(name.replace(" ", "-"))
        self.addCleanup(prog.kill)
        return prog

    def wait_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.fail(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.02)
