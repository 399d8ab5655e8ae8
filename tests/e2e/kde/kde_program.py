"""The real program on the headless KWin of tools/with-kwin.sh, started as a Plasma session starts
it (its desktop file installed by tools/with-kwin.sh --desktop-file, XDG_CURRENT_DESKTOP=KDE, no
backend named) and driven as on sway
(tests/e2e/wayland/sway_program.py): controls on the accessibility bus, pressed through their
actions or clicked with the test's own pointer. KWin has no tree to ask, so its window rules
(kwinrulesrc) put the main window at a known place without a frame, above the probe windows, which
fill one output each.

Paths come from the build: TAPORA_PROGRAM, TAPORA_WAYLAND_EVENT_PROBE and
TAPORA_WAYLAND_INJECTOR (tapora-portal-injector)."""

import configparser
import os
import shutil
import signal
import sys
import tempfile

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import kde_desktop  # noqa: E402
from kde_desktop import KWinDesktop, wait_until  # noqa: E402
from sway_program import CAPTION, SwayProgram, SwayProgramTestCase, press, record  # noqa: E402,F401

PROGRAM_ID = "org.tapora.Tapora"


def _main_window_place():
    rules = configparser.ConfigParser(interpolation=None)
    rules.read(os.path.join(os.path.dirname(os.path.abspath(__file__)), "kwinrulesrc"), encoding="utf-8")
    return tuple(int(v) for v in rules["main"]["position"].split(","))


# Where kwinrulesrc puts the main window: right of the points the tests click at.
MAIN_X, MAIN_Y = _main_window_place()


class KWinProgram(SwayProgram):
    """A running instance of the program, its main window where kwinrulesrc puts it; probe is
    the window below (probe A)."""

    probe = None

    def browse(self, path):
        self.injector.move(5, 5)
        wait_until(self.probe.has_pointer, 5, "the pointer over probe A")
        super().browse(path)
        wait_until(self.probe.has_pointer, 5, "the chooser gone from the screen")

    def window_named(self, title, timeout=10):
        window = super().window_named(title, timeout)
        if title == "열기":
            # Shown in its place: what it is given (a name, Open) acts there, not on a window to come.
            wait_until(lambda: not self.probe.has_pointer(), timeout, "the chooser over probe A")
        return window

    def _sway_window(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the program exited with {self.proc.returncode}; stderr: {self.stderr()!r}")
        return True

    def window_rect(self):
        e = self.window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return MAIN_X, MAIN_Y, e.width, e.height

    def close_window(self):
        # Ends it as the close box does (README, "How Tapora ends").
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)


class KWinProgramTestCase(SwayProgramTestCase):
    """A KWin desktop with the injector and probe window A on output 0 (B on output 1 where there
    is one), for each test; the program started on request and ended afterwards. Where the portal
    asks for consent (Plasma 6), the program's id is authorised beforehand unless the test answers
    the dialog itself (ask_consent)."""

    ask_consent = False

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="kwin-program.")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        if not self.ask_consent and kde_desktop.remote_desktop_version() >= 2:
            kde_desktop.authorize_remote_desktop(PROGRAM_ID)
        self.desktop = KWinDesktop()
        self.addCleanup(self.desktop.close)
        self.probe = self.desktop.open_probe("A", 0)
        self.injector = self.desktop.start_injector()
        self.outputs = self.injector.layout[2] // kde_desktop.OUTPUT_WIDTH
        self.probe_b = self.desktop.open_probe("B", 1) if self.outputs > 1 else None
        for probe in filter(None, (self.probe, self.probe_b)):
            probe.wait_devices()

    def start_program(self, variant="", env=None, before_window=None):
        name = self.id().rsplit(".", 1)[-1] + (f"-{variant}" if variant else "")
        prog = KWinProgram(self.workdir, name, self.injector, env, before_window)
        prog.probe = self.probe
        self.addCleanup(self.end_program, prog)
        self.wait_in_place(prog)
        return prog

    def wait_in_place(self, prog):
        """Waits until the main window covers its place: it is on the accessibility bus before KWin
        shows it, and KWin may show it elsewhere first, so a click could still reach the probe. A
        point of the window takes the pointer from the probe once the window is over it."""
        x, y, width, height = prog.window_rect()

        def covers(point):
            before = len(self.probe.events())
            self.injector.move(5, kde_desktop.OUTPUT_HEIGHT - 5)  # where no window of the program goes
            self.injector.move(*point)

            def left():
                crossings = [e.kind for e in self.probe.events()[before:]
                             if e.kind in ("enter", "leave") and e.detail == "pointer"]
                return crossings[-1:] == ["leave"]
            try:
                return wait_until(left, 0.5, "the window over the point")
            except AssertionError:
                return False
        wait_until(lambda: all(covers(p) for p in ((x + 10, y + 10), (x + width - 10, y + height - 10))), 10,
                   "the program's window in its place")

    def focus_probe(self, probe=None, spot=(40, 760)):
        """Gives probe (A by default) the keyboard focus by a click of the test's own pointer at spot
        (the probe's coordinates), clear of the program's window."""
        probe = probe or self.probe
        ox, oy = probe.origin()
        if not probe.has_keyboard():
            before = len(probe.input_events())
            self.injector.move(ox + spot[0], oy + spot[1])
            self.injector.click()
            # The focus comes with the press; the release, which is no part of the test, after it.
            probe.wait_input(before, None, "the focusing click's release",
                             until=lambda evs: any(e.kind == "brelease" for e in evs))
        wait_until(probe.has_keyboard, 5, f"the keyboard focus in {probe.title}")
