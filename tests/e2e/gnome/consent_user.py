#!/usr/bin/python3
"""The test's user at GNOME's consent dialog: waits for the portal's remote-desktop or screen-cast
dialogs and answers each through AT-SPI, as a person with a screen reader would.

    consent_user.py [--deny] [--once] [--timeout SECONDS]

Allowing turns remote interaction on, chooses every monitor offered (GNOME 43 lists them in a list
box, GNOME 48 shows a toggle button for each) and presses Share; "Remember This Selection" is left
as the dialog has it. Denying presses Cancel. It goes on answering until the timeout, or with
--once until one dialog it answered has gone; a dialog still closing when it starts is answered
in vain and passed over. Exit status: 0 answered at least one, 1 none came in time.
Needs the accessibility bus that tools/with-mutter.sh --a11y starts before the portal.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

PORTAL = "xdg-desktop-portal-gnome"
# An application that hangs (or a loaded machine) must not hold a call for D-Bus's 25 s: the loop
# goes on to the next look.
Atspi.set_timeout(3000, 5000)


def descendants(node, role):
    found = []
    try:
        if node.getRole() == role:
            found.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                found.extend(descendants(child, role))
    except Exception:  # a node may go while it is read
        pass
    return found


def dialog():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:  # an application may leave the bus while it is read
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != PORTAL:
                continue
            # GTK gives the next dialog's window the name the last one had: what was cached of that
            # one (not showing) would hide it.
            app.set_cache_mask(Atspi.Cache.NONE)
            app.clear_cache()
            for j in range(app.childCount):
                frame = app.getChildAtIndex(j)
                if frame is not None and frame.getRole() == pyatspi.ROLE_FRAME and \
                        frame.getState().contains(pyatspi.STATE_SHOWING):
                    return frame
        except Exception:
            continue
    return None


def has(node, state):
    return node.getState().contains(state)


def press(frame, label):
    for button in descendants(frame, pyatspi.ROLE_PUSH_BUTTON):
        if button.name.replace("_", "").split(" ")[0] == label:
            for _ in range(50):  # Share is insensitive until remote interaction is on
                if has(button, pyatspi.STATE_SENSITIVE):
                    return button.queryAction().doAction(0)
                time.sleep(0.05)
    return False


def allow(frame):
    for box in descendants(frame, pyatspi.ROLE_CHECK_BOX):
        action = None
        try:
            action = box.queryAction()
        except NotImplementedError:
            continue
        if action.nActions == 0 or "remote" not in box.name.lower():
            continue
        if not has(box, pyatspi.STATE_CHECKED):
            action.doAction(0)
    # GNOME 43: the monitors are the rows of a list box of their own.
    for listbox in descendants(frame, pyatspi.ROLE_LIST):
        try:
            selection = listbox.querySelection()
        except NotImplementedError:
            continue
        rows = [listbox.getChildAtIndex(i) for i in range(listbox.childCount)]
        if any(row is not None and "remote" in row.name.lower() for row in rows):
            continue
        for i in range(len(rows)):
            if not selection.isChildSelected(i):
                selection.selectChild(i)
    # GNOME 48: a toggle button per monitor.
    for toggle in descendants(frame, pyatspi.ROLE_TOGGLE_BUTTON):
        if not has(toggle, pyatspi.STATE_CHECKED):
            toggle.queryAction().doAction(0)
    time.sleep(0.1)
    return press(frame, "Share")


def gone(frame, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if not has(frame, pyatspi.STATE_SHOWING):
                return True
        except Exception:  # the frame is gone from the bus
            return True
        if dialog() is None:
            return True
        time.sleep(0.05)
    return False


def look(deny):
    """One look, in a process of its own: 0 answered, 2 no dialog, 3 a dialog not answered."""
    frame = dialog()
    if frame is None:
        return 2
    try:
        done = press(frame, "Cancel") if deny else allow(frame)
    except Exception as e:  # the dialog went while it was read
        print(f"consent_user: {e}", flush=True)
        return 3
    return 0 if done and gone(frame, 3) else 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deny", action="store_true")
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--look", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.look:
        return look(args.deny)
    # Each look is a process of its own: what an accessibility client once read of an application
    # (on a loaded machine, a half-registered one) stays wrong in that client.
    deadline = time.monotonic() + args.timeout
    answered = 0
    command = [sys.executable, os.path.abspath(__file__), "--look"] + (["--deny"] if args.deny else [])
    child = None

    def stop(*_):  # let go: no look of ours answers a dialog after that
        if child is not None:
            child.kill()
        sys.exit(0 if answered else 1)
    signal.signal(signal.SIGTERM, stop)
    while time.monotonic() < deadline:
        child = subprocess.Popen(command)
        try:
            code = child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            continue
        if code == 0:
            answered += 1
            print("consent_user: %s" % ("denied" if args.deny else "allowed"), flush=True)
            if args.once:
                return 0
        else:
            time.sleep(0.1)
    if not answered:
        print("consent_user: no dialog", flush=True)
    return 0 if answered else 1


if __name__ == "__main__":
    sys.exit(main())
