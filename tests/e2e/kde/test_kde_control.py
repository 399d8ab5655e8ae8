"""Starting and stopping the program on KWin from outside its window: by Ctrl+F2 and Ctrl+F3,
pressed on the test's own keyboard while a probe window has the focus (the fixture frees them from
KWin), and by `tapora --toggle`; no clicks follow the stop. And the user ending the program's remote
control in Plasma's tray stops a run for good."""

import os
import subprocess
import time

import dbus

from kde_desktop import wait_until
from kde_program import KWinProgramTestCase, press

SPOT = (150, 150)
STOP_GRACE_S = 0.1
TAKEN_BACK = "원격 제어 종료됨"


def end_remote_control_in_the_tray():
    """Clicks "End" in the menu of every "Remote Desktop" tray item the KDE portal shows: the
    program's is one of them, the test's own input's may be another."""
    bus = dbus.SessionBus()
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    owner = daemon.GetNameOwner("org.freedesktop.impl.portal.desktop.kde", dbus_interface="org.freedesktop.DBus")
    pid = daemon.GetConnectionUnixProcessID(owner, dbus_interface="org.freedesktop.DBus")

    def find_end(item):
        item_id, props, children = item
        if props.get("label") == "End":
            return item_id
        for child in children:
            found = find_end(child)
            if found is not None:
                return found
        return None

    clicked = False
    for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
        if not name.startswith(":") or daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") != pid:
            continue
        try:
            menu = dbus.Interface(bus.get_object(name, "/MenuBar"), "com.canonical.dbusmenu")
            _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), signature="iias")
        except dbus.DBusException:
            continue
        end = find_end(layout)
        if end is not None:
            menu.Event(end, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
            clicked = True
    if not clicked:
        raise AssertionError('the KDE portal shows no tray item with an "End"')


def toggle():
    done = subprocess.run([os.environ["TAPORA_PROGRAM"], "--toggle"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=20)
    return done.returncode, done.stdout, done.stderr


class ControlTest(KWinProgramTestCase):
    def test_ctrl_f2_starts_and_ctrl_f3_stops_a_run_while_another_window_has_the_focus(self):
        self.start_and_stop("Ctrl+F2, Ctrl+F3", lambda: self.hotkey("F2"), lambda: self.hotkey("F3"))

    def test_tapora_toggle_starts_and_stops_a_run(self):
        self.start_and_stop("tapora --toggle", lambda: self.assertEqual(toggle(), (0, "", "")),
                            lambda: self.assertEqual(toggle(), (0, "", "")))

    def start_and_stop(self, how, start, stop):
        prog = self.start_program()
        prog.set_interval(0, 10)
        self.focus_probe()
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        start()
        self.probe.wait_input(before, None, f"5 clicks after {how}",
                              until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 5)
        self.assertTrue(prog.running())
        stop()
        wait_until(lambda: not prog.running(), 5, f"the run stopped by {how}")
        stopped = time.monotonic()
        time.sleep(0.3)
        got = self.probe.input_events()[before:]
        self.assertEqual([e for e in got if e.kind == "bpress" and e.mono > stopped + STOP_GRACE_S], [],
                         "no clicks after the stop")
        self.assertEqual({(e.x, e.y) for e in got if e.kind == "bpress"}, {SPOT})

    def test_ending_remote_control_in_the_tray_stops_the_run_and_later_starts_say_why(self):
        prog = self.start_program()
        prog.set_interval(0, 10)
        self.focus_probe()
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        self.probe.wait_input(before, None, "3 clicks",
                              until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 3)
        end_remote_control_in_the_tray()
        wait_until(lambda: not prog.running() and prog.status() == TAKEN_BACK, 5, "the run stopped, and why")
        stopped = time.monotonic()
        press(prog.button("시작하기"))
        time.sleep(0.5)
        self.assertFalse(prog.running(), "a start on the ended session")
        self.assertEqual(prog.status(), TAKEN_BACK)
        got = self.probe.input_events()[before:]
        self.assertEqual([e for e in got if e.kind == "bpress" and e.mono > stopped + STOP_GRACE_S], [],
                         "no clicks after the end")
        self.assertTrue(any("remote-control session" in l or "input connection" in l for l in prog.stderr_lines()),
                        prog.stderr_lines())


if __name__ == "__main__":
    unittest.main()
