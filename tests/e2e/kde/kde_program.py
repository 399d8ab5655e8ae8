"""The real program on the headless KWin of tools/with-kwin.sh, started as a Plasma session starts
it (its desktop file installed, XDG_CURRENT_DESKTOP=KDE, no backend named) and driven as on sway
(tests/e2e/wayland/sway_program.py): controls on the accessibility bus, pressed through their
actions or clicked with the test's own pointer. KWin has no tree to ask, so window rules put the
main window at a known place without a frame, above the probe windows, which fill one output each.

Paths come from the build: TAPORA_PROGRAM, TAPORA_DESKTOP_FILE, TAPORA_WAYLAND_EVENT_PROBE and
TAPORA_WAYLAND_INJECTOR (tapora-kwin-injector)."""

import os
import shutil
import signal
import sys
import tempfile

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import kde_desktop  # noqa: E402
from kde_desktop import KWinDesktop, wait_until  # noqa: E402
from sway_program import (CAPTION, APP_ID, SwayProgram, SwayProgramTestCase,  # noqa: E402,F401
                          action_file, press, record)

PROGRAM_ID = "org.tapora.Tapora"
# Where the rule puts the main window: right of the points the tests click at.
MAIN_X, MAIN_Y = 520, 160
MAIN_WINDOW_RULE = {
    "Description": "Tapora's main window at a known place",
    "wmclass": APP_ID, "wmclassmatch": 1,
    "title": CAPTION, "titlematch": 1,
    "position": f"{MAIN_X},{MAIN_Y}", "positionrule": 2,
    "noborder": "true", "noborderrule": 2,
    # Above the probes, which a click of the program's own may give the focus.
    "above": "true", "aboverule": 2,
}


class KWinProgram(SwayProgram):
    """A running instance of the program, its main window where MAIN_WINDOW_RULE puts it."""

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
        kde_desktop.install_desktop_file()
        kde_desktop.set_window_rules([MAIN_WINDOW_RULE, kde_desktop.probe_rule("A", 0), kde_desktop.probe_rule("B", 1)])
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
        self.addCleanup(self.end_program, prog)
        # On the accessibility bus before KWin shows it: a click now would reach the probe below.
        # Shown, it takes the pointer from the probe.
        self.injector.move(MAIN_X + 10, MAIN_Y + 10)
        wait_until(lambda: not self.probe.has_pointer(), 5, "the program's window over probe A")
        return prog

    def focus_probe(self, probe=None, spot=(40, 760)):
        """Gives probe (A by default) the keyboard focus by a click of the test's own pointer at spot
        (the probe's coordinates), clear of the program's window."""
        probe = probe or self.probe
        ox, oy = probe.origin()
        if not probe.has_keyboard():
            self.injector.move(ox + spot[0], oy + spot[1])
            self.injector.click()
        wait_until(probe.has_keyboard, 5, f"the keyboard focus in {probe.title}")
