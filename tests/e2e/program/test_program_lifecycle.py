"""How the program ends, and what does not end it: the close box and the exit button during a run,
Enter and Escape, and a session with no X display at all."""

import subprocess
import time

import x_client
from event_log import EventLog
from tapora_program import ProgramTestCase, artifacts_dir, probe_path, program_env, program_path

SPOT = (150, 150)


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
