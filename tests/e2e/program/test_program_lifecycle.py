"""How the program ends, and what does not end it: the close box and the exit button during a run,
Enter and Escape, and a session with no X display at all."""

import os
import subprocess
import tempfile
import time

import x_client
from event_log import EventLog
from tapora_program import CAPTION, ProgramTestCase, artifacts_dir, probe_path, program_env, program_path

SPOT = (150, 150)


def notice_box(pid, timeout):
    """The program's visible window captioned exactly "Tapora" (xdotool's search also matches the
    window class "tapora"), or None after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            ids = x_client.xdotool("search", "--onlyvisible", "--pid", pid, "--name", "^Tapora$").split()
        except subprocess.CalledProcessError:  # nothing found
            ids = []
        for wid in ids:
            try:
                if x_client.xdotool("getwindowname", wid) == "Tapora":
                    return int(wid)
            except subprocess.CalledProcessError:  # gone since the search
                pass
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


class LifecycleTest(ProgramTestCase):
    def test_leaving_during_a_run_ends_the_process_cleanly_and_the_clicks_with_it(self):
        ways = {
            "close box": lambda prog: x_client.request_close(prog.window_id),
            "exit button": lambda prog: prog.button("종료하기").click(),
        }
        for way, leave in ways.items():
            with self.subTest(way=way):
                prog = self.start_program(way)
                prog.set_interval_preset(1)
                x_client.move_pointer(*SPOT)
                log = EventLog(probe_path(), f"{artifacts_dir()}/leave-by-{way.replace(' ', '-')}.events")
                self.addCleanup(log.stop)
                prog.button("시작하기").press_space()
                log.wait_for(lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 3, 10, "3 clicks")

                asked = time.monotonic()
                leave(prog)
                code = prog.wait_exit(10)
                time.sleep(0.3)
                events = log.stop()

                self.assertEqual(code, 0, f"exit code; log {prog.log_path}")
                # The exit button's own click is made at `asked`; anything much later is the
                # program's. Timed by the server's stamp (CLOCK_MONOTONIC ms on Xvfb): on a busy
                # machine the probe may read the events late.
                presses = [e for e in events if e.kind == "bpress"]
                releases = [e for e in events if e.kind == "brelease"]
                self.assertEqual(len(presses), len(releases), "no button left pressed")
                asked_ms = int(asked * 1000)
                late = [p for p in presses if 500 < (p.server_ms - asked_ms) % 2**32 < 2**31]
                self.assertEqual(late, [], "clicks after the window was closed")

    def test_enter_and_escape_neither_press_start_nor_close_the_window(self):
        prog = self.start_program()
        x_client.move_pointer(*SPOT)
        start = prog.button("시작하기")
        self.assertTrue(start.focused)
        with EventLog(probe_path(), f"{artifacts_dir()}/enter-escape.events") as log:
            x_client.key("Return", "KP_Enter", "Escape")
            time.sleep(0.5)
            events = log.stop()
        self.assertEqual([e for e in events if e.kind == "bpress"], [], "no run was started")
        self.assertIsNone(prog.proc.poll(), "the program still runs")
        self.assertTrue(start.enabled)
        self.assertTrue(start.showing, "the window is still shown")

    def test_without_a_display_it_says_so_in_one_line_and_fails(self):
        env = program_env()
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(var, None)
        done = subprocess.run([program_path()], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=30)
        lines = [l for l in done.stderr.splitlines() if l.strip()]
        self.assertGreater(done.returncode, 0, f"a failure exit, not a signal; stderr: {done.stderr!r}")
        self.assertEqual(len(lines), 1, f"stderr: {done.stderr!r}")
        self.assertEqual(done.stdout, "")

    def test_in_a_wayland_session_it_stays_on_x11_and_gives_its_notice_once(self):
        state = tempfile.mkdtemp(prefix="tapora-state-")
        env = program_env()
        # The session asks Qt programs for Wayland; the program must stay on this X display.
        env.update(WAYLAND_DISPLAY="wayland-tapora-test", QT_QPA_PLATFORM="wayland", XDG_STATE_HOME=state)
        marker = os.path.join(state, "tapora", "wayland-notice-shown")
        for run in ("first", "second"):
            with self.subTest(run=run):
                log_path = os.path.join(artifacts_dir(), f"wayland-{run}.log")
                with open(log_path, "w") as log:
                    proc = subprocess.Popen([program_path()], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
                try:
                    if run == "first":
                        box = notice_box(proc.pid, timeout=20)
                        self.assertIsNotNone(box, f"no notice box; log {log_path}")
                        self.assertFalse(os.path.exists(marker), "remembered before it was seen")
                        x_client.focus_window(box)
                        x_client.key("Return")
                    window = x_client.find_window(f"^{CAPTION}$", proc.pid, timeout=20)
                    self.assertIsNotNone(window, f"no main window; log {log_path}")
                    self.assertIsNone(notice_box(proc.pid, timeout=0), "a notice box beside the main window")
                    self.assertTrue(os.path.isfile(marker))
                finally:
                    proc.terminate()
                    proc.wait(10)
                with open(log_path) as f:
                    lines = [l for l in f.read().splitlines() if "Wayland" in l]
                self.assertEqual(len(lines), 1, f"stderr of the {run} run")
        self.assertEqual(os.listdir(state), ["tapora"])
        self.assertEqual(os.listdir(os.path.join(state, "tapora")), ["wayland-notice-shown"])
