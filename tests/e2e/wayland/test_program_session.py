"""What the program says about the Wayland session it runs in: Record explains that it cannot record
and changes nothing; without sway's IPC socket the program stays native (the rest of that mode is in
test_program_no_ipc), a forced X11 backend runs through XWayland with its line, and a forced native
backend where no compositor answers names what is missing."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from sway_desktop import wait_until
from sway_program import KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, RIGHT_DOWN, SwayProgramTestCase, press, program_env, record

RECORD_MESSAGE = (
    "이 Wayland 세션에서는 레코딩을 할 수 없습니다.\n\n"
    "Wayland에서는 다른 프로그램으로 가는 마우스 버튼과 키 입력을 Tapora가 볼 수 없습니다. 이미 만든 레코딩 "
    "파일의 재생, 반복 클릭, 시퀀스와 단축키는 그대로 쓸 수 있습니다.\n\n"
    "레코딩을 하려면 X11 세션에서 Tapora를 실행하세요.")
RECORD_STDERR = ("Tapora: recording is not available in this Wayland session (no way to observe other "
                 "programs' buttons and keys)")
NATIVE_STDERR = "Tapora: Wayland session (sway): native input; recording is not available"
XWAYLAND_STDERR = "Tapora: Wayland session: the window runs on X11 through XWayland;"
NO_HOTKEYS_STDERR = "Tapora: Wayland session: native input; no global hotkeys here"


class RecordTest(SwayProgramTestCase):
    def test_record_shows_why_it_cannot_and_keeps_the_file_and_list(self):
        # (file kind, its records, what the window shows for it)
        cases = [
            (b"s", [record(5, 6, 100, LEFT_DOWN, 0, 2), record(0, 0, 50, 0, 1, 0), record(9, 10, 20, RIGHT_DOWN, 0, 1)],
             "임의 클릭 - A(반복 재생), D"),
            (b"r", [record(10, 20, 0, LEFT_DOWN), record(10, 20, 40, LEFT_UP), record(65, 0, 90, KEY_DOWN),
                    record(65, 0, 95, KEY_UP)], "레코딩 - A(반복 재생), C"),
        ]
        prog = self.start_program()
        self.assertIn(NATIVE_STDERR, prog.stderr_lines())
        for kind, records, mode in cases:
            with self.subTest(kind=kind):
                path = self.write(f"file-{kind.decode()}.tpr", kind, records)
                with open(path, "rb") as f:
                    contents = f.read()
                prog.browse(path)
                shown = lambda: (prog.rows(), prog.status(), prog.control(mode).checked)  # noqa: E731
                wait_until(lambda: len(prog.rows()) == (len(records) if kind == b"s" else 0) and
                           prog.control(mode).checked, 5, "the file loaded")
                before = shown()
                press(prog.button("레코딩 시작"))
                text, ok = prog.message_box()
                self.assertEqual(text, RECORD_MESSAGE)
                press(ok)
                wait_until(lambda: next(prog.windows_named("Tapora"), None) is None, 5, "the message closed")
                self.assertEqual(prog.stderr_lines().count(RECORD_STDERR), 1 if kind == b"s" else 2)
                time.sleep(0.2)
                self.assertEqual(shown(), before, "the list, the count and the mode as they were")
                self.assertEqual(prog.edit("파일 경로").text(), path)
                self.assertIsNone(next(prog.windows_named("열기"), None), "no chooser")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), contents, "the file untouched")


class BackendChoiceTest(unittest.TestCase):
    """The program started with parts of the sway session taken away."""

    def run_program(self, env, stop_when=None, timeout=20):
        """Runs the program; with stop_when, ends it once stop_when(its stderr) holds. Returns the exit
        code (None when ended by us) and stderr."""
        fd, err_path = tempfile.mkstemp(prefix="tapora-stderr.")
        os.close(fd)
        self.addCleanup(os.remove, err_path)
        with open(err_path, "w") as err:
            proc = subprocess.Popen([os.environ["TAPORA_PROGRAM"]], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))

        def text():
            with open(err_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        if stop_when is None:
            proc.wait(timeout=timeout)
            return proc.returncode, text()
        wait_until(lambda: stop_when(text()) or proc.poll() is not None, timeout, "the program's stderr line")
        code = proc.poll()
        if code is None:
            proc.terminate()
            proc.wait(timeout=10)
        return code, text()

    def xvfb_display(self):
        with tempfile.TemporaryFile("w+") as fd_out:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd_out.fileno()), "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp"], pass_fds=(fd_out.fileno(),),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: xvfb.poll() is None and (xvfb.terminate(), xvfb.wait()))

            def number():
                fd_out.seek(0)
                text = fd_out.read()
                return text.strip() if text.endswith("\n") else None
            return ":" + wait_until(number, 10, "the private Xvfb")

    def env(self, **extra):
        env = program_env(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="0", **extra)
        env.pop("SWAYSOCK")
        return env

    def test_without_swaysock_the_program_stays_native_even_beside_an_x_display(self):
        for forced in (None, "wayland"):
            with self.subTest(forced=forced):
                extra = {"DISPLAY": self.xvfb_display(), "XDG_STATE_HOME": tempfile.mkdtemp(prefix="tapora-state.")}
                self.addCleanup(shutil.rmtree, extra["XDG_STATE_HOME"], True)
                if forced:
                    extra["TAPORA_BACKEND"] = forced
                code, err = self.run_program(self.env(**extra), stop_when=lambda text: NO_HOTKEYS_STDERR in text)
                self.assertIsNone(code, f"the program still ran; stderr: {err!r}")
                self.assertNotIn(XWAYLAND_STDERR, err)

    def test_a_forced_x11_backend_runs_through_xwayland_with_its_line(self):
        code, err = self.run_program(self.env(TAPORA_BACKEND="x11", DISPLAY=self.xvfb_display()),
                                     stop_when=lambda text: XWAYLAND_STDERR in text)
        self.assertIsNone(code, f"the program still ran; stderr: {err!r}")
        self.assertNotIn("native input", err)

    def test_a_forced_native_backend_without_a_compositor_names_what_is_missing(self):
        for display in (None, "xvfb"):
            with self.subTest(display=display):
                extra = {"TAPORA_BACKEND": "wayland", "WAYLAND_DISPLAY": "wayland-tapora-none"}
                if display:
                    extra["DISPLAY"] = self.xvfb_display()
                code, err = self.run_program(self.env(**extra))
                self.assertEqual(code, 1, err)
                lines = [l for l in err.splitlines() if l.strip()]
                self.assertEqual(len(lines), 1, err)
                self.assertIn("wayland-tapora-none", lines[0])

if __name__ == "__main__":
    unittest.main()
