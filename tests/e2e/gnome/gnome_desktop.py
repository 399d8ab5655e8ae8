"""The headless mutter a test runs in (tools/with-mutter.sh --a11y): probe windows fullscreen on one
monitor each that log what reaches them, the test's own mouse and keyboard (tapora-portal-injector,
on mutter's own remote desktop, driven as the injector on sway and KWin) and the portal's consent
dialog, answered through AT-SPI by consent_user.py. Used from the test's own thread only.

Paths come from the build: TAPORA_WAYLAND_EVENT_PROBE and TAPORA_WAYLAND_INJECTOR
(tapora-portal-injector)."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "kde"))
import sway_desktop  # noqa: E402
from kde_desktop import (OUTPUT_HEIGHT, OUTPUT_WIDTH, KWinDesktop, KWinProbe, remote_desktop_version,  # noqa: E402,F401
                         wait_until)

CONSENT_USER = os.path.join(HERE, "consent_user.py")


def center_new_windows():
    """mutter otherwise cascades new windows from the work area's corner; centred, the program's
    window has a place the test can work out. mutter takes the setting in as it changes."""
    subprocess.run(["gsettings", "set", "org.gnome.mutter", "center-new-windows", "true"], check=True, timeout=10)


class ConsentAnswer:
    """The test's user waiting for the portal's next consent dialog (consent_user.py --once);
    answered() waits until it has allowed one. A user that gave up early (a dialog that went while
    it was read) looks again, until the timeout; what each said is kept in said."""

    def __init__(self, timeout=30):
        self._deadline = time.monotonic() + timeout
        self.said = []
        self._proc = None
        self._start()

    def _start(self):
        left = max(1.0, self._deadline - time.monotonic())
        self._proc = subprocess.Popen([sys.executable, CONSENT_USER, "--once", "--timeout", f"{left:.1f}"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def answered(self):
        while True:
            try:
                out, _ = self._proc.communicate(timeout=max(1.0, self._deadline - time.monotonic()) + 10)
            except subprocess.TimeoutExpired:
                self.close()
                return False
            self.said.append(out.strip())
            if self._proc.returncode == 0 and "allowed" in out:
                return True
            if time.monotonic() >= self._deadline:
                return False
            self._start()

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            self._proc.communicate()


class MutterProbe(KWinProbe):
    """A probe window fullscreen on one monitor: its coordinates are that monitor's."""

    def __init__(self, title, workdir, output):
        self.output = output
        sway_desktop.ProbeWindow.__init__(self, title, workdir, args=("--output", str(output)))


class MutterDesktop(KWinDesktop):
    """Probe windows and one injector on the current mutter; close() ends whatever still runs."""

    def open_probe(self, title, output=0):
        probe = MutterProbe(title, self.workdir, output)
        self.probes.append(probe)
        return probe

    def wake(self, probe):
        """mutter drops the buttons on a window that opened a moment ago: clicks in the middle of
        the probe until one lands there, and returns once the probe has the keyboard."""
        ox, oy = probe.origin()
        for _ in range(50):
            before = len(probe.input_events())
            self.injector.move(ox + OUTPUT_WIDTH // 2, oy + OUTPUT_HEIGHT // 2)
            self.injector.click()
            deadline = time.monotonic() + 0.1
            while time.monotonic() < deadline:
                if any(e.kind == "brelease" for e in probe.input_events()[before:]):
                    return wait_until(probe.has_keyboard, 5, f"the keyboard focus in {probe.title}")
                time.sleep(0.01)
        raise AssertionError(f"no click of the test's reached window {probe.title!r}")
