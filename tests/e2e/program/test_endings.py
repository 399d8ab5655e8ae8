"""However the program ends during a replay that holds a key and a button, the X server is left as
it was: nothing held down, the key repeat of every keyboard as before, and keys that another
program injects repeat again. A signal ends it by the close path; a kill leaves that to the
guardian; when both are killed together, the next start puts the key repeat back from the marker
and releases what the replay held, from the file the guardian shared with the program.

Each ending gets an X server of its own, kept across its clients (-noreset) as a desktop keeps its
state: one dirty ending would spoil every later test on a shared server."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import x_client
from focus_client import FocusClient
from program_dialogs import wait_menu, wait_message_box
from test_action_files import CHOOSER_TITLE, ChooserTestCase, action_file, record
from tapora_program import artifacts_dir

VK_A = 65
# The focus client's window: the replay's keys go to it.
CLIENT = (100, 100, 200, 200)


class PrivateDisplay:
    """An Xvfb of the test's own, the DISPLAY of everything the test starts while it runs."""

    def __init__(self):
        self._dir = tempfile.mkdtemp(prefix="tapora-xvfb-")
        self._log = open(os.path.join(self._dir, "xvfb.log"), "w")
        read_end, write_end = os.pipe()
        self._proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdout=self._log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it gave its display number")
                number += chunk
        self.name = ":" + number.decode().strip()
        self._saved = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.name

    def close(self):
        if self._saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self._saved
        self._proc.terminate()
        self._proc.wait(timeout=10)
        self._log.close()
        shutil.rmtree(self._dir, True)


def repeat_state():
    """{device name: "on" or "off"} for every keyboard device of the display."""
    out = subprocess.run([os.environ["TAPORA_KEY_REPEAT_STATE"]], check=True, capture_output=True, text=True,
                         timeout=10).stdout
    state = {}
    for line in out.splitlines():
        _, value, name = line.split(" ", 2)
        state[name] = value
    return state


def guardian_of(pid):
    """The pid of the program's guardian: its child named tapora-guardian."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and name == "tapora-guardian":
            return int(entry)
    return None


def process_gone(pid):
    """Exited: no such process, or a zombie that nobody has reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return True
    return stat[stat.rindex(")") + 2] in "ZX"


class EndingTest(ChooserTestCase):
    def setUp(self):
        # The program starts in fresh_desktop(), on a server of its own.
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def fresh_desktop(self, cleanups):
        """A server, a runtime folder and a program with its guardian, all gone with cleanups."""
        display = PrivateDisplay()
        cleanups.callback(display.close)
        # Markers go where this test alone looks.
        runtime = tempfile.mkdtemp(prefix="tapora-runtime-")
        os.chmod(runtime, 0o700)
        cleanups.callback(shutil.rmtree, runtime, True)
        saved = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = runtime
        cleanups.callback(lambda: os.environ.__setitem__("XDG_RUNTIME_DIR", saved) if saved is not None
                          else os.environ.pop("XDG_RUNTIME_DIR", None))
        self.marker_dir = os.path.join(runtime, "tapora")
        self.repeat_before = repeat_state()
        self.assertEqual(set(self.repeat_before.values()), {"on"}, "a fresh server repeats every keyboard")
        self.prog = self.start_program(display.name.strip(":"))
        cleanups.callback(self.prog.kill)
        self.guardian = guardian_of(self.prog.proc.pid)
        self.assertIsNotNone(self.guardian, "the program has a guardian")
        # It waits holding nothing of the program's: no terminal, no X connection, no descriptor
        # but the standard streams on /dev/null and its socket to the program.
        fds = {int(fd): os.readlink(f"/proc/{self.guardian}/fd/{fd}") for fd in os.listdir(f"/proc/{self.guardian}/fd")}
        self.assertEqual({fd: target for fd, target in fds.items() if fd <= 2}, {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"})
        self.assertEqual([t.split(":")[0] for fd, t in fds.items() if fd > 2], ["socket"])
        with open(f"/proc/{self.guardian}/status") as f:
            status = dict(line.split(":\t", 1) for line in f if ":\t" in line)
        ignored = int(status["SigIgn"], 16)
        for signo in (signal.SIGHUP, signal.SIGINT):
            self.assertTrue(ignored & (1 << (signo - 1)), f"the guardian ignores {signo.name}")
        with open(f"/proc/{self.guardian}/stat") as f:
            self.assertEqual(int(f.read().rsplit(")", 1)[1].split()[4]), 0, "no controlling terminal")

    def markers(self, prefix="key-repeat-"):
        names = os.listdir(self.marker_dir) if os.path.isdir(self.marker_dir) else []
        return sorted(n for n in names if n.startswith(prefix))

    def held_files(self):
        return self.markers("held-x11-")

    def load(self, name, records):
        with open(self.path(name), "wb") as f:
            f.write(action_file(b"r", records))
        self.browse(self.path(name))
        self.wait_until(lambda: self.status() == f"{len(records)} 개", 5, "the recording loaded")

    def start_run(self):
        start = self.prog.button("시작하기")
        start.acc.queryAction().doAction(0)
        self.wait_until(lambda: not start.enabled, 5, "the run started")

    def start_holding_replay(self):
        """Replays a recording that presses A and the left button and would release them after 60 s;
        returns once the server holds both."""
        self.load("held.tpr", [record(VK_A, 0, 0, 256), record(340, 220, 10, 513), record(340, 220, 60000, 514),
                               record(VK_A, 0, 60000, 257)])
        a = x_client.keycode_of("a")
        self.start_run()
        self.wait_until(lambda: x_client.held_down() == ([a], [1]), 10, "A and the left button held")

    def assert_desktop_as_it_was(self, cleanups):
        self.wait_until(lambda: x_client.held_down() == ([], []), 10, "nothing held")
        self.wait_until(lambda: repeat_state() == self.repeat_before, 10, "the key repeat as it was")
        # A key that another program injects and holds repeats again.
        client = FocusClient(os.environ["TAPORA_FOCUS_CLIENT"],
                             f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.client", CLIENT)
        cleanups.callback(client.stop)
        x_client.xdotool("keydown", "b")
        try:
            self.wait_until(lambda: [e.kind for e in client.events() if e.detail == "b"].count("kpress") > 1, 10,
                            "B repeated while xdotool holds it")
        finally:
            x_client.xdotool("keyup", "b")
        self.assertEqual(x_client.held_down(), ([], []))

    def end_by(self, signo):
        os.kill(self.prog.proc.pid, signo)
        self.assertEqual(self.prog.wait_exit(10), -signo, "the program died by the signal")

    def test_a_signal_or_a_kill_during_a_replay_leaves_the_server_as_it_was(self):
        for signo in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=signo.name), contextlib.ExitStack() as cleanups:
                self.fresh_desktop(cleanups)
                self.start_holding_replay()
                self.assertEqual(len(self.markers()), 1, "the marker of the key repeat turned off")
                if signo != signal.SIGKILL:
                    # The program's own close path alone must leave the server clean.
                    os.kill(self.guardian, signal.SIGKILL)
                self.end_by(signo)
                self.wait_until(lambda: process_gone(self.guardian), 10, "the guardian gone")
                self.assert_desktop_as_it_was(cleanups)
                self.assertEqual(self.markers(""), [], "no marker left")

    def test_a_signal_while_a_message_box_or_the_chooser_is_open_ends_the_program_the_same_way(self):
        with self.subTest("a message box during a replay"), contextlib.ExitStack() as cleanups:
            self.fresh_desktop(cleanups)
            self.start_holding_replay()
            self.prog.button("레코딩 시작").acc.queryAction().doAction(0)  # refused during a run
            wait_message_box(self.prog)
            os.kill(self.guardian, signal.SIGKILL)
            self.end_by(signal.SIGTERM)
            self.assert_desktop_as_it_was(cleanups)
        with self.subTest("the file chooser"), contextlib.ExitStack() as cleanups:
            self.fresh_desktop(cleanups)
            x_client.focus_window(self.prog.window_id)
            self.prog.button("찾아보기").press_space()
            self.window_named(CHOOSER_TITLE)
            self.end_by(signal.SIGHUP)
        with self.subTest("the window menu"), contextlib.ExitStack() as cleanups:
            self.fresh_desktop(cleanups)
            x_client.focus_window(self.prog.window_id)
            x_client.key("alt+space")
            wait_menu(self.prog)
            self.end_by(signal.SIGTERM)

    def test_a_start_after_the_program_and_its_guardian_were_killed_puts_everything_back(self):
        with contextlib.ExitStack() as cleanups:
            self.fresh_desktop(cleanups)
            self.start_holding_replay()
            os.kill(self.guardian, signal.SIGKILL)
            self.wait_until(lambda: process_gone(self.guardian), 10, "the guardian gone")
            self.prog.proc.kill()
            self.prog.wait_exit(10)
            self.assertEqual(len(self.markers()), 1, "the marker left behind")
            self.assertEqual(self.held_files(), [f"held-x11-{self.prog.proc.pid}"], "what was held, left behind")
            self.assertNotEqual(repeat_state(), self.repeat_before, "the key repeat still off")
            self.assertEqual(x_client.held_down(), ([x_client.keycode_of("a")], [1]), "no one released them")

            self.prog = self.start_program("again")
            cleanups.callback(self.prog.kill)
            self.wait_until(lambda: repeat_state() == self.repeat_before, 10, "the key repeat put back at start")
            self.assertEqual(self.markers(), [], "the marker removed")
            self.assertEqual(self.held_files(), [f"held-x11-{self.prog.proc.pid}"], "only the new program's own")
            self.assert_desktop_as_it_was(cleanups)

    def test_a_replay_that_ends_leaves_no_marker_and_the_guardian_leaves_with_the_program(self):
        with contextlib.ExitStack() as cleanups:
            self.fresh_desktop(cleanups)
            self.load("short.tpr", [record(VK_A, 0, 0, 256), record(VK_A, 0, 20, 257)])
            box = self.prog.control("반복 재생", "check box")
            x_client.focus_window(self.prog.window_id)
            box.press_space()
            self.wait_until(lambda: not box.checked, 5, "the repeat box unticked")
            self.start_run()
            self.wait_until(lambda: self.prog.button("시작하기").enabled, 10, "the run ended")
            self.assertEqual(self.markers(), [])
            self.assertEqual(repeat_state(), self.repeat_before)

            x_client.request_close(self.prog.window_id)
            self.assertEqual(self.prog.wait_exit(10), 0)
            exited = time.monotonic()
            self.assertEqual(self.markers(""), [], "nothing left in the marker folder")
            self.wait_until(lambda: process_gone(self.guardian), 1, "the guardian gone within a second")
            self.assertLess(time.monotonic() - exited, 1)


if __name__ == "__main__":
    unittest.main()
