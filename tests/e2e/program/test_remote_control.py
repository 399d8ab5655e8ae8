"""Control of the running program from outside it: `tapora --start | --stop | --toggle | --status`
and the session-bus interface they speak to (org.tapora.Tapora), checked with the event probe and
with the bus's own tools (dbus-send, dbus-monitor), as a desktop's key binding or a script sees it."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

import x_client
from event_log import EventLog
from tapora_program import CAPTION, ProgramTestCase, artifacts_dir, probe_path, program_env, program_path

SPOT = (150, 150)
STOP_GRACE_MS = 100
SERVICE = "org.tapora.Tapora"
OBJECT = "/org/tapora/Tapora"
VERBS = ("--start", "--stop", "--toggle", "--status")


def verb_env():
    """The command line's environment: the session bus, but no display (the verbs need none)."""
    env = program_env()
    env.pop("DISPLAY", None)
    env.pop("XAUTHORITY", None)
    return env


def tapora(*args, env=None):
    return subprocess.run([program_path(), *args], env=env or verb_env(), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)


def bus_call(method, *args):
    """dbus-send's call of a method of the program's object; the reply printed literally."""
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--reply-timeout=5000",
                           f"--dest={SERVICE}", OBJECT, method, *args], capture_output=True, text=True, timeout=30)


def presses(events):
    return [e for e in events if e.kind == "bpress"]


def later_than(events, mono_ms):
    """The events the server stamped more than STOP_GRACE_MS after mono_ms (CLOCK_MONOTONIC ms,
    which Xvfb stamps with)."""
    return [e for e in events if STOP_GRACE_MS < (e.server_ms - mono_ms) % 2**32 < 2**31]


def stderr_lines(text):
    # Qt's note about a missing runtime folder comes from the test machine, not the program.
    return [l for l in text.splitlines() if l.strip() and "XDG_RUNTIME_DIR" not in l]


class RunningSignals:
    """dbus-monitor watching the program's PropertiesChanged signals into a file."""

    MATCH = (f"type='signal',sender='{SERVICE}',path='{OBJECT}',"
             "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'")

    def __init__(self, out_path):
        self.out_path = out_path
        self._out = open(out_path, "w")
        self._proc = subprocess.Popen(["dbus-monitor", "--session", self.MATCH], stdout=self._out,
                                      stderr=subprocess.STDOUT)
        # Becoming a monitor takes its name away; from then on it sees every match.
        deadline = time.monotonic() + 10
        while "member=NameLost" not in self._text():
            if self._proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError(f"dbus-monitor did not start monitoring; see {out_path}")
            time.sleep(0.02)

    def _text(self):
        with open(self.out_path) as f:
            return f.read()

    def changes(self):
        """(interface, {property: value}, invalidated list empty) of each PropertiesChanged seen."""
        found = []
        for block in re.split(r"\n(?=\S)", self._text()):
            if "member=PropertiesChanged" not in block:
                continue
            iface = re.search(r'^\s+string "([^"]*)"', block, re.M).group(1)
            changed = {name: value == "true" for name, value in
                       re.findall(r'dict entry\(\s*string "(\w+)"\s*variant\s+boolean (true|false)', block)}
            found.append((iface, changed, re.search(r"array \[\s*\]\s*$", block) is not None))
        return found

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            self._proc.wait(timeout=5)
        self._out.close()


class RemoteControlTest(ProgramTestCase):
    def name(self, suffix=""):
        return self.id().rsplit(".", 1)[-1] + suffix

    def event_log(self):
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.name()}.events")
        self.addCleanup(log.stop)
        return log

    def assert_verb(self, verb, stdout=""):
        done = tapora(verb)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, stdout, ""), f"tapora {verb}")

    def test_toggle_starts_stop_ends_and_status_and_the_running_signal_follow(self):
        prog = self.start_program()
        prog.set_interval_preset(1)  # a tenth of a second
        x_client.move_pointer(*SPOT)
        signals = RunningSignals(f"{artifacts_dir()}/{self.name()}.signals")
        self.addCleanup(signals.stop)
        log = self.event_log()

        self.assert_verb("--status", "stopped\n")
        self.assert_verb("--toggle")
        log.wait_for(lambda evs: len(presses(evs)) >= 3, 10, "3 clicks after tapora --toggle")
        self.assertFalse(prog.button("시작하기").enabled, "Start is disabled during the run")
        self.assert_verb("--status", "running\n")
        self.assertEqual(bus_call("org.freedesktop.DBus.Properties.Get", "string:" + SERVICE,
                                  "string:Running").stdout.split(), ["variant", "boolean", "true"])

        self.assert_verb("--stop")
        # From when the window shows the run stopped: the call is answered before its action runs.
        self.wait_until(lambda: prog.button("시작하기").enabled, 5, "Start enabled again after tapora --stop")
        stopped_ms = int(time.monotonic() * 1000)
        time.sleep(0.5)
        events = log.stop()
        self.assertEqual(later_than(presses(events), stopped_ms), [], "no clicks after tapora --stop")
        self.assertEqual(len(presses(events)), len([e for e in events if e.kind == "brelease"]),
                         "no button left pressed")
        self.assert_verb("--status", "stopped\n")

        self.wait_until(lambda: len(signals.changes()) >= 2, 5, "two PropertiesChanged signals")
        time.sleep(0.2)
        self.assertEqual(signals.changes(), [(SERVICE, {"Running": True}, True), (SERVICE, {"Running": False}, True)])

    def test_a_start_from_outside_waits_until_the_keys_of_the_binding_are_up(self):
        prog = self.start_program()
        prog.set_interval_preset(1)
        x_client.move_pointer(*SPOT)
        log = self.event_log()
        # The desktop runs the binding's command while its keys are still held.
        x_client.xdotool("keydown", "Control_L", "keydown", "t")
        self.addCleanup(x_client.xdotool, "keyup", "t", "keyup", "Control_L")
        self.assert_verb("--start")
        time.sleep(0.3)
        self.assertEqual(presses(log.events()), [], "no click while the keys are held")
        x_client.xdotool("keyup", "t", "keyup", "Control_L")
        events = log.wait_for(lambda evs: len(presses(evs)) >= 2, 10, "clicks once the keys are up")
        released = max(e.server_ms for e in events if e.kind == "krelease" and e.detail in ("t", "Control_L"))
        self.assertGreaterEqual(presses(events)[0].server_ms, released, "the first click comes after the keys are up")
        self.assert_verb("--stop")

    def test_the_interface_as_the_bus_tools_see_it(self):
        self.start_program()
        xml = bus_call("org.freedesktop.DBus.Introspectable.Introspect")
        self.assertEqual(xml.returncode, 0, xml.stderr)
        node = ET.fromstring(xml.stdout.strip())
        ifaces = {i.get("name"): i for i in node.findall("interface")}
        self.assertIn("org.freedesktop.DBus.Properties", ifaces)
        ours = ifaces[SERVICE]
        self.assertEqual({m.get("name"): len(m.findall("arg")) for m in ours.findall("method")},
                         {"Start": 0, "Stop": 0, "Toggle": 0})
        self.assertEqual([(p.get("name"), p.get("type"), p.get("access")) for p in ours.findall("property")],
                         [("Running", "b", "read")])

        get_all = bus_call("org.freedesktop.DBus.Properties.GetAll", "string:" + SERVICE)
        self.assertEqual(re.findall(r"(\w+)\s+variant\s+boolean (\w+)", get_all.stdout), [("Running", "false")])
        refusals = {
            "Set": (["org.freedesktop.DBus.Properties.Set", "string:" + SERVICE, "string:Running", "variant:boolean:true"],
                    "org.freedesktop.DBus.Error.PropertyReadOnly"),
            "unknown method": ([SERVICE + ".Pause"], "org.freedesktop.DBus.Error.UnknownMethod"),
            "unknown property": (["org.freedesktop.DBus.Properties.Get", "string:" + SERVICE, "string:Speed"],
                                 "org.freedesktop.DBus.Error.UnknownProperty"),
            "arguments to Start": ([SERVICE + ".Start", "int32:1"], "org.freedesktop.DBus.Error.InvalidArgs"),
        }
        for what, (args, error) in refusals.items():
            with self.subTest(what):
                done = bus_call(*args)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(error, done.stderr)
        self.assert_verb("--status", "stopped\n")

    def test_with_no_instance_each_verb_says_so_in_one_line(self):
        for verb in VERBS:
            with self.subTest(verb):
                done = tapora(verb)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (1, "", "Tapora: no running instance\n"))

    def test_a_second_instance_says_so_once_and_the_first_keeps_answering(self):
        first = self.start_program("first")
        first.set_interval_preset(1)
        second = self.start_program("second")
        x_client.move_pointer(*SPOT)
        log = self.event_log()

        with open(second.log_path) as f:
            lines = stderr_lines(f.read())
        self.assertEqual(len(lines), 1, f"the second instance's output: {lines}")
        self.assertTrue(lines[0].startswith("Tapora: another instance"), lines[0])

        self.assert_verb("--toggle")
        log.wait_for(lambda evs: len(presses(evs)) >= 3, 10, "3 clicks after tapora --toggle")
        self.assertFalse(first.button("시작하기").enabled, "the first instance runs")
        self.assertTrue(second.button("시작하기").enabled, "the second does not")
        self.assert_verb("--stop")
        self.wait_until(lambda: first.button("시작하기").enabled, 5, "the first instance stopped")
        with open(first.log_path) as f:
            self.assertEqual(stderr_lines(f.read()), [], "the first instance's output")


class NoSessionBusTest(ProgramTestCase):
    def test_without_a_session_bus_the_verbs_fail_in_one_line_and_the_program_runs_on_its_hotkeys(self):
        runtime = tempfile.mkdtemp(prefix="tapora-runtime-")  # empty: no bus socket in it
        self.addCleanup(shutil.rmtree, runtime, True)
        env = program_env()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = runtime

        verb_env_no_bus = {k: v for k, v in env.items() if k not in ("DISPLAY", "XAUTHORITY")}
        for verb in VERBS:
            with self.subTest(verb):
                done = tapora(verb, env=verb_env_no_bus)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (1, "", "Tapora: no session bus\n"))

        err_path = os.path.join(artifacts_dir(), "no-session-bus.stderr")
        with open(err_path, "w") as err:
            proc = subprocess.Popen([program_path()], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.assertIsNotNone(x_client.find_window(f"^{CAPTION}$", proc.pid, timeout=20), "no main window")
        x_client.move_pointer(*SPOT)
        log = EventLog(probe_path(), f"{artifacts_dir()}/no-session-bus.events")
        self.addCleanup(log.stop)
        x_client.hotkey("Control_L", "F2")
        log.wait_for(lambda evs: len(presses(evs)) >= 2, 10, "2 clicks after Ctrl+F2")  # one a second
        x_client.hotkey("Control_L", "F3")
        stopped_ms = int(time.monotonic() * 1000)
        time.sleep(1.5)
        events = log.stop()
        self.assertEqual(later_than(presses(events), stopped_ms), [], "no clicks after Ctrl+F3")
        self.assertIsNone(proc.poll(), "the program still runs")
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        with open(err_path) as f:
            lines = [l for l in f.read().splitlines() if l.strip()]
        self.assertEqual(len(lines), 1, f"the program's stderr: {lines}")
        self.assertIn("no session bus", lines[0])
