"""Picking a point through the window: the press and release go to the program only, never to the
window under the cursor; mode 1 shows the point and the next run clicks there; a pick for a sequence
entry adds its row and rewrites the file; on a monitor left of the primary the point is negative."""

import ctypes
import os
import struct
import subprocess
import tempfile
import time

import program_dialogs
import x_client
from event_log import EventLog
from focus_client import FocusClient
from tapora_program import ProgramTestCase, artifacts_dir, probe_path

CLIENT_GEOMETRY = (60, 600, 300, 300)


def focus_client_path():
    return os.environ["TAPORA_FOCUS_CLIENT"]


def click_at(spot, button=1):
    """A click at spot; the pointer may be there already."""
    x_client.move_pointer(*spot)
    x_client.xdotool("click", button)


class HeldPointer:
    """Another client's active pointer grab, for as long as it lives."""

    def __init__(self):
        self._x = x = x_client._xlib()
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self._dpy = x.XOpenDisplay(None)
        button_press_release = (1 << 2) | (1 << 3)
        if x.XGrabPointer(self._dpy, x.XDefaultRootWindow(self._dpy), 0, button_press_release, 1, 1, 0, 0, 0) != 0:
            raise RuntimeError("could not grab the pointer")
        x.XSync(self._dpy, 0)

    def release(self):
        if self._dpy:
            self._x.XCloseDisplay(self._dpy)
            self._dpy = None


def button_events(events):
    return [e for e in events if e.kind in ("bpress", "brelease")]


class PickingTest(ProgramTestCase):
    def name(self, suffix=""):
        return self.id().rsplit(".", 1)[-1] + suffix

    def other_window(self):
        client = FocusClient(focus_client_path(), f"{artifacts_dir()}/{self.name()}.client", CLIENT_GEOMETRY)
        self.addCleanup(client.stop)
        return client

    def fixed_labels(self, prog):
        return prog.label("고정 위치 x").text(), prog.label("고정 위치 y").text()

    def test_fixed_pick_reaches_only_the_program_and_the_next_run_clicks_there(self):
        prog = self.start_program()
        client = self.other_window()
        spot = (150, 700)
        prog.button("고정 위치 선택").click()
        self.assertTrue(prog.control("고정 위치 클릭 - A,B").checked)
        click_at(spot, button=3)  # not a completion in mode 1
        click_at(spot)
        self.wait_until(lambda: self.fixed_labels(prog) == ("150", "700"), 5, "the labels show the point")
        time.sleep(0.3)
        self.assertEqual(button_events(client.events()), [], "the window under the cursor saw nothing")

        prog.set_interval_preset(1)
        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.name()}.events")
        self.addCleanup(log.stop)
        start = prog.button("시작하기")
        start_at = start.center()
        start.click()
        log.wait_for(lambda evs: len([e for e in evs if e.kind == "bpress" and (e.x, e.y) != start_at]) >= 2, 10,
                     "two clicks")
        x_client.hotkey("Control_L", "F3")
        self.wait_until(lambda: start.enabled, 5, "the run stopped")
        presses = [e for e in log.stop() if e.kind == "bpress" and (e.x, e.y) != start_at]
        self.assertEqual({(p.detail, p.x, p.y) for p in presses}, {("1", *spot)})
        self.assertGreaterEqual(len([e for e in client.events() if e.kind == "bpress"]), 2,
                                "after the pick, clicks reach the window again")

    def test_entry_picks_with_either_button_add_rows_and_rewrite_the_file(self):
        prog = self.start_program()
        client = self.other_window()
        path = os.path.join(tempfile.mkdtemp(prefix="tapora-seq-"), "sequence.tpr")
        prog.button("찾아보기").click()
        program_dialogs.choose_file(prog, path)
        self.wait_until(lambda: prog.edit("파일 경로").text() == path, 5, "the path shown")
        pick = prog.button("항목 위치 선택")
        entries = []
        for button, spot in ((1, (100, 650)), (3, (250, 820))):
            pick.click()
            self.assertTrue(prog.control("임의 클릭 - A(반복 재생), D").checked)
            click_at(spot, button)
            entries.append((spot, 513 if button == 1 else 516))
            expected = b"tpr" + b"s" + struct.pack("<I", len(entries))
            for (x, y), message in entries:
                expected += struct.pack("<iiIIiI", x, y, 100, message, 0, 1)
            self.wait_until(lambda: os.path.exists(path) and open(path, "rb").read() == expected, 5,
                            f"the file with {len(entries)} entries")
        table = prog.control("임의 작업 목록").acc.queryTable()
        rows = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)] for r in range(table.nRows)]
        self.assertEqual([r[:2] for r in rows], [["100", "650"], ["250", "820"]])
        time.sleep(0.3)
        self.assertEqual(button_events(client.events()), [], "the window under the cursor saw nothing")

    def test_a_point_left_of_the_primary_monitor_is_negative(self):
        prog = self.start_program()
        monitors = [["TAPORA_LEFT", "640/169x1080/285+0+0", "none"],
                    ["*TAPORA_PRIMARY", "1280/338x1080/285+640+0", "screen"]]
        for name, geometry, output in monitors:
            subprocess.run(["xrandr", "--setmonitor", name, geometry, output], check=True)
            self.addCleanup(subprocess.run, ["xrandr", "--delmonitor", name.lstrip("*")], check=False)
        prog.button("고정 위치 선택").click()
        click_at((100, 500))
        # -540 held in the unsigned label as its bit pattern.
        self.wait_until(lambda: self.fixed_labels(prog) == (str(2**32 - 540), "500"), 5, "the labels")

    def test_a_pick_whose_capture_another_client_holds_completes_on_the_next_release_over_the_window(self):
        prog = self.start_program()
        held = HeldPointer()
        self.addCleanup(held.release)
        prog.button("고정 위치 선택").press_space()  # the pointer's clicks go to the other client
        self.assertTrue(prog.control("고정 위치 클릭 - A,B").checked)
        held.release()
        # A release over the window itself, on a label, ends the pick there.
        label = prog.label("고정 위치 x")
        spot = label.center()
        click_at(spot)
        self.wait_until(lambda: self.fixed_labels(prog) == tuple(map(str, spot)), 5, "the labels show the point")
