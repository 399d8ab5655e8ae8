"""The global hotkeys of the real program, pressed through XTest while another client has the
focus: Ctrl+F2 starts and Ctrl+F3 stops mode 0 whatever lock keys are lit, the focused client never
sees F2 or F3, the first click carries no Ctrl, and a start key another client holds leaves the
program running with its stop key working."""

import os
import subprocess
import tempfile
import time

import x_client
from event_log import EventLog
from focus_client import CONTROL_MASK, FocusClient
from tapora_program import ProgramTestCase, artifacts_dir, probe_path, program_env, program_path

STOP_GRACE_MS = 100


def focus_client_path():
    return os.environ["TAPORA_FOCUS_CLIENT"]


def presses(events):
    return [e for e in events if e.kind == "bpress"]


class HotKeyTest(ProgramTestCase):
    def name(self, suffix=""):
        return self.id().rsplit(".", 1)[-1] + suffix

    def event_log(self, suffix=""):
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.name(suffix)}.events")
        self.addCleanup(log.stop)
        return log

    def focus_client(self, suffix=""):
        client = FocusClient(focus_client_path(), f"{artifacts_dir()}/{self.name(suffix)}.client")
        self.addCleanup(client.stop)
        return client

    def set_lock(self, name, keysym, lit):
        if x_client.lock_lit(name) != lit:
            x_client.key(keysym)
        self.wait_until(lambda: x_client.lock_lit(name) == lit, 3, f"{name} {'on' if lit else 'off'}")

    def test_ctrl_f2_starts_and_ctrl_f3_stops_while_another_client_has_the_focus(self):
        for locks in ([], ["Num Lock"], ["Caps Lock"]):
            label = "+".join(locks).replace(" ", "") or "no-lock"
            with self.subTest(locks=label):
                prog = self.start_program(label)
                prog.set_interval_preset(1)  # a tenth of a second
                client = self.focus_client("-" + label)
                x_client.move_pointer(*client.inside())
                for name, keysym in (("Num Lock", "Num_Lock"), ("Caps Lock", "Caps_Lock")):
                    self.set_lock(name, keysym, name in locks)
                self.addCleanup(self.set_lock, "Num Lock", "Num_Lock", False)
                self.addCleanup(self.set_lock, "Caps Lock", "Caps_Lock", False)
                log = self.event_log("-" + label)

                x_client.hotkey("Control_L", "F2")
                log.wait_for(lambda evs: len(presses(evs)) >= 5, 10, "5 clicks after Ctrl+F2")
                self.assertFalse(prog.button("시작하기").enabled, "Start is disabled during the run")
                x_client.hotkey("Control_L", "F3")
                self.wait_until(lambda: prog.button("시작하기").enabled, 5, "Start enabled again after Ctrl+F3")
                time.sleep(0.5)
                events = log.stop()
                seen = client.stop()
                prog.kill()

                ctrl_up = [e.server_ms for e in events if e.kind == "krelease" and e.detail == "Control_L"]
                clicks = presses(events)
                self.assertTrue(ctrl_up and clicks)
                stop_ms = ctrl_up[-1]
                self.assertGreaterEqual(clicks[0].server_ms, ctrl_up[0], "the first click comes after Ctrl is let go")
                late = [c for c in clicks if c.server_ms > stop_ms + STOP_GRACE_MS]
                self.assertEqual(late, [], "no clicks after Ctrl+F3")
                self.assertEqual([e for e in seen if e.detail in ("F2", "F3")], [],
                                 "the focused client never sees F2 or F3")
                client_clicks = presses(seen)
                self.assertGreaterEqual(len(client_clicks), 5, "the clicks reached the focused client")
                self.assertEqual(client_clicks[0].state & CONTROL_MASK, 0, "the first click carries no Ctrl")
                self.assertIsNotNone(prog.proc.returncode, "the program was ended by the test")

    def test_a_start_key_another_client_holds_leaves_the_program_running_and_ctrl_f3_working(self):
        held = x_client.HeldKey("F2")
        self.addCleanup(held.release)
        prog = self.start_program()
        prog.set_interval_preset(1)
        x_client.move_pointer(150, 150)
        log = self.event_log()

        x_client.hotkey("Control_L", "F2")
        time.sleep(1.0)
        self.assertEqual(presses(log.events()), [], "Ctrl+F2 belongs to the other client")
        self.assertIsNone(prog.proc.poll(), "the program still runs")
        self.assertTrue(prog.button("시작하기").enabled)

        prog.button("시작하기").press_space()
        log.wait_for(lambda evs: len(presses(evs)) >= 3, 10, "3 clicks after Start")
        x_client.hotkey("Control_L", "F3")
        self.wait_until(lambda: prog.button("시작하기").enabled, 5, "Start enabled again after Ctrl+F3")
        time.sleep(0.5)
        events = log.stop()
        stop_ms = [e for e in events if e.kind == "krelease" and e.detail == "Control_L"][-1].server_ms
        self.assertEqual([c for c in presses(events) if c.server_ms > stop_ms + STOP_GRACE_MS], [])
        self.assertIsNone(prog.proc.poll(), "the program still runs")

    def test_a_start_key_held_only_without_lock_keys_is_not_taken_with_them_either(self):
        # The other client holds plain Ctrl+F2 only: the program's grab fails for that variant, and
        # it gives back the Num Lock variants it took, so Ctrl+F2 with Num Lock lit starts nothing.
        held = x_client.HeldKey("F2", lock_variants=False)
        self.addCleanup(held.release)
        prog = self.start_program()
        x_client.move_pointer(150, 150)
        self.set_lock("Num Lock", "Num_Lock", True)
        self.addCleanup(self.set_lock, "Num Lock", "Num_Lock", False)
        log = self.event_log()
        x_client.hotkey("Control_L", "F2")
        time.sleep(1.5)
        self.assertEqual(presses(log.events()), [])
        self.assertTrue(prog.button("시작하기").enabled)
        self.assertIsNone(prog.proc.poll())

    def test_the_hotkeys_follow_a_change_of_the_keyboard_mapping(self):
        prog = self.start_program()
        prog.set_interval_preset(1)
        x_client.move_pointer(150, 150)
        f2, f3 = x_client.keycode_of("F2"), x_client.keycode_of("F3")
        # F2 and F3 swap keys: a grab of the old key codes would now start on F3 and stop on F2.
        x_client.map_keys({f2: "F3", f3: "F2"})
        self.addCleanup(x_client.map_keys, {f2: "F2", f3: "F3"})
        self.assertEqual(x_client.keycode_of("F2"), f3)
        log = self.event_log()

        # The program re-grabs when it reads the change. Until then Ctrl+F2's new key is its stop key,
        # which does nothing without a run, so the press is repeated until the run starts; a press
        # during the run is ignored.
        def started():
            x_client.hotkey("Control_L", "F2")
            deadline = time.monotonic() + 1
            while not presses(log.events()):
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.02)
            return True
        self.wait_until(started, 10, "a click after Ctrl+F2 on its new key")
        log.wait_for(lambda evs: len(presses(evs)) >= 3, 10, "3 clicks after Ctrl+F2 on its new key")
        x_client.hotkey("Control_L", "F3")
        self.wait_until(lambda: prog.button("시작하기").enabled, 5, "Start enabled again after Ctrl+F3")

    def test_ctrl_f2_starts_a_run_while_a_message_box_of_the_program_is_open(self):
        prog = self.start_program()
        prog.set_interval_preset(1)
        prog.click_item("시작키", 2)  # the stop key's F3: the conflict message opens
        ok = prog.message_box_button("확인")
        x_client.move_pointer(150, 150)
        log = self.event_log()
        x_client.hotkey("Control_L", "F2")
        log.wait_for(lambda evs: len(presses(evs)) >= 3, 10, "3 clicks after Ctrl+F2 with the box open")
        x_client.hotkey("Control_L", "F3")
        self.wait_until(lambda: prog.button("시작하기").enabled, 5, "Start enabled again after Ctrl+F3")
        ok.click()
        self.wait_until(lambda: prog.combo("시작키").text() == "F2", 5, "the start key back at F2")


class LostServerTest(ProgramTestCase):
    def test_a_lost_x_server_ends_the_program_with_a_failure_and_a_short_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            display_file = os.path.join(tmp, "display")
            with open(display_file, "w") as fd_out:
                xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd_out.fileno()), "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp"], pass_fds=(fd_out.fileno(),),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: xvfb.poll() is None and (xvfb.kill(), xvfb.wait()))
            def display():
                with open(display_file) as f:
                    return f.read()
            self.wait_until(lambda: display().endswith("\n"), 10, "the private Xvfb")
            env = program_env()
            env["DISPLAY"] = ":" + display().strip()
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "0"
            prog = subprocess.Popen([program_path()], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: prog.poll() is None and (prog.kill(), prog.wait()))
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(prog.pid),
                            "--name", "Tapora"], env=env, check=True, capture_output=True, timeout=20)
            # A run under way, started by its hotkey: a worker connection, the hotkey connection and
            # the toolkit's all lose the server at once.
            subprocess.run(["xdotool", "key", "ctrl+F2"], env=env, check=True, timeout=10)
            time.sleep(1.5)
            xvfb.terminate()
            xvfb.wait(timeout=10)
            _, err = prog.communicate(timeout=10)
            lines = [l for l in err.splitlines() if l.strip() and "XDG_RUNTIME_DIR" not in l]
            self.assertGreater(prog.returncode, 0, f"a failure exit, not a signal; stderr: {err!r}")
            self.assertLessEqual(len(lines), 2, f"stderr: {err!r}")
