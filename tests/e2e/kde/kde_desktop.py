"""The headless KWin a test runs in (tools/with-kwin.sh): probe windows, each filling one output,
that log what reaches them, the test's own mouse and keyboard (tapora-portal-injector, driven as the
injector on sway), and the portal's permission store. Used from the test's
own thread only. Where windows go is in kwinrulesrc, which tools/with-kwin.sh --window-rules gives
KWin.

Paths come from the build: TAPORA_WAYLAND_EVENT_PROBE and TAPORA_WAYLAND_INJECTOR (the KWin one)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import sway_desktop  # noqa: E402
from sway_desktop import Injector, SwayDesktop, wait_until  # noqa: E402,F401  (the tests take wait_until from here)

# tools/with-kwin.sh's outputs, side by side.
OUTPUT_WIDTH, OUTPUT_HEIGHT = 1280, 800


def busctl(*args):
    """busctl --user ARGS on the private bus; its output, RuntimeError when it fails."""
    done = subprocess.run(["busctl", "--user", *args], capture_output=True, text=True, timeout=10)
    if done.returncode != 0:
        raise RuntimeError(f"busctl {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def remote_desktop_version():
    out = busctl("get-property", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                 "org.freedesktop.portal.RemoteDesktop", "version")
    return int(out.split()[1])


def authorize_remote_desktop(app_id):
    """Plasma 6's own pre-authorisation: its portal then starts app_id's sessions with no dialog."""
    busctl("call", "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
           "org.freedesktop.impl.portal.PermissionStore", "SetPermission", "sbssas",
           "kde-authorized", "true", "remote-desktop", app_id, "1", "yes")


def config_path(name):
    return os.path.join(os.environ["XDG_CONFIG_HOME"], name)


class KWinProbe(sway_desktop.ProbeWindow):
    """A probe window filling one output, as kwinrulesrc has it: its coordinates are that output's."""

    def __init__(self, title, workdir, output):
        self.output = output
        super().__init__(title, workdir)

    def _wait_shown(self, timeout):
        # The probe says ready once its first frame is up; it holds the seat's devices soon after.
        wait_until(lambda: self.devices() is not None, timeout, f"window {self.title!r} on the seat")

    def has_pointer(self):
        """True once the last pointer enter is not followed by a leave."""
        for e in reversed(self.events(("enter", "leave"))):
            if e.detail == "pointer":
                return e.kind == "enter"
        return False

    def origin(self):
        return self.output * OUTPUT_WIDTH, 0

    def stop(self, timeout=5):
        return self.log.stop()


class KWinDesktop(SwayDesktop):
    """Probe windows and one injector on the current KWin, with logs in a folder of their own;
    close() ends whatever is still running."""

    def __init__(self):  # not sway's, which wants SWAYSOCK
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"):
            if not os.environ.get(name):
                raise RuntimeError(f"{name} is not set: run under tools/with-kwin.sh")
        self.workdir = tempfile.mkdtemp(prefix="kwin-desktop.")
        self.probes = []
        self.injector = None

    def open_probe(self, title, output=0):
        probe = KWinProbe(title, self.workdir, output)
        self.probes.append(probe)
        return probe
