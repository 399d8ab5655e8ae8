#!/usr/bin/python3
"""Where gnome-shell shows its "Stop Screen Sharing" button (the × of the sharing indicator in the
top bar), read through AT-SPI: prints the button's centre as "X Y" in the layout's coordinates, for
the test's user to click. Exit status 1 when the shell shows no such button within the timeout.

    stop_sharing.py [--timeout SECONDS]

Needs gnome-shell and the accessibility bus of tools/with-mutter.sh --shell --a11y.
"""
import argparse
import sys
import time

import pyatspi
from gi.repository import Atspi

# A hanging application must not hold a call for D-Bus's 25 s.
Atspi.set_timeout(3000, 5000)


def stop_button(node, depth=0):
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "Stop Screen Sharing" and \
                node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        if depth > 30:
            return None
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            found = child is not None and stop_button(child, depth + 1)
            if found:
                return found
    except Exception:  # a node may go while it is read
        pass
    return None


def find():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:  # an application may leave the bus while it is read
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "gnome-shell":
                return stop_button(app)
        except Exception:
            continue
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        button = find()
        if button:
            e = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if e.width > 0 and e.height > 0:
                print(e.x + e.width // 2, e.y + e.height // 2, flush=True)
                return 0
        time.sleep(0.1)
    print("stop_sharing: gnome-shell shows no \"Stop Screen Sharing\"", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
