"""The real program on the headless mutter of tools/with-mutter.sh, started as a GNOME session
starts it (its desktop file installed by tools/with-mutter.sh --desktop-file,
XDG_CURRENT_DESKTOP=GNOME, no backend named) and driven as on KWin (tests/e2e/kde/kde_program.py):
controls on the accessibility bus, pressed through their actions or clicked with the test's own
pointer. mutter has no tree to ask and no window rules: it is told to centre new windows, and the
main window, started with the pointer on output 0, is then in the middle of output 0 with Qt's own
frame around it (mutter draws none; the tests name Qt's plain one, whose size is known), above the
probe windows.

The portal's consent dialog is answered at every start where it comes: at each one on GNOME 43,
at the first on GNOME 48 (the program keeps its answer as a restore token).

Paths come from the build: TAPORA_PROGRAM, TAPORA_WAYLAND_EVENT_PROBE and TAPORA_WAYLAND_INJECTOR
(tapora-portal-injector)."""

import os
import shutil
import sys
import tempfile

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "kde"))
import gnome_desktop  # noqa: E402
from gnome_desktop import OUTPUT_HEIGHT, OUTPUT_WIDTH, ConsentAnswer, MutterDesktop, wait_until  # noqa: E402,F401
from kde_program import KWinProgram, KWinProgramTestCase  # noqa: E402
from sway_program import CAPTION, SwayProgram, press, program_env, record  # noqa: E402,F401

# The frame Qt draws itself where the compositor draws none: its plain one, named, as Qt 6.8 would
# otherwise choose another by the desktop (left, top, right, bottom).
DECORATION = "bradient"
FRAME = (3, 30, 3, 3)
TOKEN = ("tapora", "portal-restore-token")
HOTKEYS_NOTICE_MARKER = ("tapora", "hotkeys-notice-shown")


def state_path(parts):
    return os.path.join(os.environ["XDG_STATE_HOME"], *parts)


def consent_expected():
    """Whether the portal will ask at the program's next start: always on GNOME 43, whose portal
    keeps no answer; on GNOME 48 until the program holds a restore token."""
    return gnome_desktop.remote_desktop_version() < 2 or not os.path.exists(state_path(TOKEN))


class MutterProgram(KWinProgram):
    """A running instance of the program, its main window centred on output 0; probe is the
    window below (probe A)."""

    # The chooser too is centred, where the main window is: no pointer shows its coming and going.
    browse = SwayProgram.browse
    window_named = SwayProgram.window_named

    def window_rect(self):
        """The main window's inside (where its controls' window coordinates start) in the layout;
        mutter 43 and 48 round the half pixel of the centring apart: a pixel either way."""
        e = self.window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        left, top, right, bottom = FRAME
        x = (OUTPUT_WIDTH - (left + e.width + right)) // 2 + left
        y = (OUTPUT_HEIGHT - (top + e.height + bottom)) // 2 + top
        return x, y, e.width, e.height


class MutterProgramTestCase(KWinProgramTestCase):
    """A mutter desktop with the injector and probe window A on output 0 (B on output 1 where there
    is one), for each test; the program started on request, the consent dialog answered where it
    comes, and ended afterwards. The notice that this desktop has no global hotkeys (GNOME 43) is
    taken as seen unless the test meets it itself (hotkeys_notice)."""

    hotkeys_notice = False

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="mutter-program.")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        gnome_desktop.center_new_windows()
        # The tests of one module share a home: the marker is the test's own choice every time.
        marker = state_path(HOTKEYS_NOTICE_MARKER)
        if self.hotkeys_notice:
            if os.path.exists(marker):
                os.remove(marker)
        else:
            os.makedirs(os.path.dirname(marker), exist_ok=True)
            open(marker, "a").close()
        self.desktop = MutterDesktop()
        self.addCleanup(self.desktop.close)
        self.probe = self.desktop.open_probe("A", 0)
        self.injector = self.desktop.start_injector()
        self.outputs = self.injector.layout[2] // OUTPUT_WIDTH
        self.probe_b = self.desktop.open_probe("B", 1) if self.outputs > 1 else None
        for probe in filter(None, (self.probe, self.probe_b)):
            probe.wait_devices()
        for probe in filter(None, (self.probe_b, self.probe)):
            self.desktop.wake(probe)

    def start_program(self, variant="", env=None, before_window=None):
        """The program started with the pointer on output 0, where its window then opens, and waited
        for in its place; the consent dialog answered first where the portal will ask."""
        name = self.id().rsplit(".", 1)[-1] + (f"-{variant}" if variant else "")
        self.injector.move(5, OUTPUT_HEIGHT - 5)
        asks = consent_expected()

        def before(prog):
            if asks:
                answer = ConsentAnswer()
                self.addCleanup(answer.close)
                if not answer.answered():
                    # Said here: the program's own failure to come up is what the test reports.
                    print(f"the consent user: {answer.said}", file=sys.stderr, flush=True)
                    raise AssertionError("no consent dialog came, or it could not be answered")
            if before_window is not None:
                before_window(prog)
        env = dict(env or program_env())
        env.setdefault("QT_WAYLAND_DECORATION", DECORATION)
        prog = MutterProgram(self.workdir, name, self.injector, env, before)
        prog.probe = self.probe
        self.addCleanup(self.end_program, prog)
        self.wait_in_place(prog)
        return prog
