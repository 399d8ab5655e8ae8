#!/usr/bin/python3
"""The test's user at GNOME's "Add Keyboard Shortcuts" dialog (gnome-shell runs it as a program of
its own, gnome-control-center-global-shortcuts-provider): waits for it and answers it through
AT-SPI, and exits.

    shortcuts_user.py [--deny] [--timeout SECONDS]

Allowing presses Add with the keys as the dialog offers them; denying presses Cancel. Exit status:
0 answered, 1 no dialog came in time. Needs the accessibility bus of tools/with-mutter.sh --a11y.
"""
import argparse
import sys
import time

import pyatspi

PROVIDER = "gnome-control-center-global-shortcuts-provider"


def button(node, name):
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name.replace("_", "") == name:
            return node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            found = button(child, name) if child is not None else None
            if found is not None:
                return found
    except Exception:  # a node may go while it is read
        pass
    return None


def dialog():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != PROVIDER:
            continue
        for j in range(app.childCount):
            frame = app.getChildAtIndex(j)
            if frame is not None and frame.getRole() == pyatspi.ROLE_FRAME:
                return frame
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deny", action="store_true")
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()
    name = "Cancel" if args.deny else "Add"
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        frame = dialog()
        target = button(frame, name) if frame is not None else None
        if target is not None and target.queryAction().doAction(0):
            print("shortcuts_user: pressed %s" % name, flush=True)
            return 0
        time.sleep(0.1)
    print("shortcuts_user: no dialog", flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
