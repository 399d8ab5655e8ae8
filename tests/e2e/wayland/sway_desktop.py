"""The headless sway a test runs in (tools/with-sway.sh): its IPC through swaymsg, probe windows that
log what reaches them (tapora-wayland-event-probe, read through event_log.EventLog) and the test's
own mouse and keyboard (tapora-wayland-injector). Used from the test's own thread only.

Paths come from the build: TAPORA_WAYLAND_EVENT_PROBE and TAPORA_WAYLAND_INJECTOR."""

import json
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "program"))
from event_log import EventLog  # noqa: E402

INPUT_KINDS = ("bpress", "brelease", "kpress", "krelease")


def wait_until(predicate, timeout, what):
    """Polls predicate() until it returns something true, and returns that. AssertionError naming
    what on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.01)


def swaymsg(msg_type, *payload):
    """The JSON answer of `swaymsg -t msg_type payload...`."""
    proc = subprocess.run(["swaymsg", "-r", "-t", msg_type, *payload], capture_output=True, text=True, timeout=10)
    if proc.returncode != 0 and not proc.stdout:
        raise RuntimeError(f"swaymsg -t {msg_type} failed: {proc.stderr.strip()}")
    return json.loads(proc.stdout)


def command(text):
    """Runs sway commands; RuntimeError with sway's reason when one fails."""
    results = swaymsg("command", text)
    failed = [r.get("error", "?") for r in results if not r.get("success")]
    if failed:
        raise RuntimeError(f"sway refused {text!r}: {'; '.join(failed)}")
    return results


def get_tree():
    return swaymsg("get_tree")


def get_inputs():
    return swaymsg("get_inputs")


def windows(tree=None):
    """Every window (a node with a pid) of the tree, floating ones included."""
    found = []
    stack = [tree if tree is not None else get_tree()]
    while stack:
        node = stack.pop()
        if node.get("pid"):
            found.append(node)
        stack.extend(node.get("nodes", []))
        stack.extend(node.get("floating_nodes", []))
    return found


def find_window(title=None, app_id=None):
    """The one window with that title and/or app_id, or None."""
    matches = [w for w in windows()
               if (title is None or w.get("name") == title) and (app_id is None or w.get("app_id") == app_id)]
    if len(matches) > 1:
        raise AssertionError(f"{len(matches)} windows match title={title!r} app_id={app_id!r}")
    return matches[0] if matches else None


def focused_window():
    """The window holding the keyboard focus, or None."""
    return next((w for w in windows() if w.get("focused")), None)


def rect(node):
    r = node["rect"]
    return r["x"], r["y"], r["width"], r["height"]


def keyboard_identifiers():
    return [i["identifier"] for i in get_inputs() if i.get("type") == "keyboard"]


class ProbeWindow:
    """A probe window: a tiled toplevel titled `title` whose log says what reached it. The
    compositor-neutral part is all but _wait_shown, rect and stop, which ask sway."""

    def __init__(self, title, workdir, timeout=10, args=()):
        self.title = title
        out = os.path.join(workdir, f"probe-{title}.log")
        self.log = EventLog(os.environ["TAPORA_WAYLAND_EVENT_PROBE"], out, ["--title", title, *args])
        try:
            self._wait_shown(timeout)
        except BaseException:
            self.log.stop()
            raise

    def _wait_shown(self, timeout):
        wait_until(lambda: find_window(title=self.title), timeout, f"window {self.title!r} in sway's tree")

    def events(self, kinds=None):
        evs = self.log.events()
        return evs if kinds is None else [e for e in evs if e.kind in kinds]

    def input_events(self):
        """Button and key events only, as the X11 probe logs them."""
        return self.events(INPUT_KINDS)

    def wait_input(self, before, count, what, timeout=5, until=None):
        """Waits for count button and key events after the first `before` ones (or, with until, for
        until(those events) to hold); returns those after `before`, more when more came."""
        def arrived():
            evs = self.input_events()[before:]
            done = until(evs) if until is not None else len(evs) >= count
            return evs if done else None
        try:
            return wait_until(arrived, timeout, what)
        except AssertionError:
            raise AssertionError(f"timed out after {timeout} s waiting for {what} in window {self.title!r}; "
                                 f"events: {self.events()[-12:]}") from None

    def wait_for(self, predicate, timeout, what):
        """As EventLog.wait_for: polls until predicate(all events) holds."""
        return self.log.wait_for(predicate, timeout, f"{what} in window {self.title!r}")

    def rect(self):
        node = find_window(title=self.title)
        if node is None:
            raise AssertionError(f"window {self.title!r} is not in sway's tree")
        return rect(node)

    def wait_rect(self, expected, timeout=5):
        """Waits until sway has given the window that x, y, width, height."""
        return wait_until(lambda: self.rect() == tuple(expected), timeout, f"window {self.title!r} at {expected}")

    def has_keyboard(self):
        """True once the last keyboard enter is not followed by a leave."""
        for e in reversed(self.events(("enter", "leave"))):
            if e.detail == "keyboard":
                return e.kind == "enter"
        return False

    def devices(self):
        """The devices the probe holds, as the compositor knows it: "pointer+keyboard", "pointer",
        "keyboard" or "none" (None before the probe has seen the seat)."""
        lines = self.events(("seat",))
        return lines[-1].detail if lines else None

    def wait_devices(self, devices="pointer+keyboard", timeout=5):
        """Waits until the probe holds those devices: events sent from then on reach it."""
        return wait_until(lambda: self.devices() == devices, timeout, f"window {self.title!r} to hold {devices}")

    def repeat_info(self):
        """The last (rate, delay) the compositor gave, or None."""
        infos = self.events(("repeat",))
        return (int(infos[-1].detail), infos[-1].x) if infos else None

    def stop(self, timeout=5):
        """Ends the probe and waits until its window has left the tree; every event logged."""
        evs = self.log.stop()
        wait_until(lambda: find_window(title=self.title) is None, timeout, f"window {self.title!r} to go")
        return evs


class Injector:
    """The test's own virtual mouse and keyboard (tapora-wayland-injector); each call returns once
    sway has handled the command."""

    def __init__(self, timeout=10):
        self._proc = subprocess.Popen([os.environ["TAPORA_WAYLAND_INJECTOR"]], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True, bufsize=1)
        ready = self._read_line(timeout, "the injector's ready line")
        words = ready.split()
        if words[:1] != ["ready"] or len(words) != 5:
            self.close()
            raise RuntimeError(f"injector said {ready!r} instead of ready")
        self.layout = tuple(int(w) for w in words[1:])

    def _read_line(self, timeout, what):
        ready, _, _ = select.select([self._proc.stdout], [], [], timeout)
        line = self._proc.stdout.readline() if ready else ""
        if not line:
            code = self._proc.poll()
            raise RuntimeError(f"no answer from the injector for {what}" +
                               (f" (it exited with {code})" if code is not None else f" within {timeout} s"))
        return line.rstrip("\n")

    def send(self, cmd, timeout=10):
        """Sends one command; RuntimeError with the injector's reason when it refuses."""
        self._proc.stdin.write(cmd + "\n")
        self._proc.stdin.flush()
        reply = self._read_line(timeout, repr(cmd))
        if reply != "ok":
            raise RuntimeError(f"injector: {cmd!r}: {reply}")

    def move(self, x, y):
        self.send(f"move {x} {y}")

    def click(self, button="left"):
        self.send(f"click {button}")

    def press(self, button="left"):
        self.send(f"press {button}")

    def release(self, button="left"):
        self.send(f"release {button}")

    def key(self, name):
        self.send(f"key {name}")

    def keydown(self, name):
        self.send(f"keydown {name}")

    def keyup(self, name):
        self.send(f"keyup {name}")

    def sync(self):
        self.send("sync")

    def close(self):
        """Releases whatever is held and ends the injector (its devices leave the seat)."""
        if self._proc.poll() is None:
            try:
                self.send("quit", timeout=5)
            except (RuntimeError, BrokenPipeError):
                pass
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        for f in (self._proc.stdin, self._proc.stdout):
            try:
                f.close()
            except BrokenPipeError:
                pass


class SwayDesktop:
    """Probe windows and one injector on the current sway (SWAYSOCK, WAYLAND_DISPLAY), with logs in
    a folder of their own; close() ends whatever is still running."""

    def __init__(self):
        for name in ("SWAYSOCK", "WAYLAND_DISPLAY"):
            if not os.environ.get(name):
                raise RuntimeError(f"{name} is not set: run under tools/with-sway.sh")
        self.workdir = tempfile.mkdtemp(prefix="sway-desktop.")
        self.probes = []
        self.injector = None

    def open_probe(self, title):
        probe = ProbeWindow(title, self.workdir)
        self.probes.append(probe)
        return probe

    def close_probe(self, probe):
        self.probes.remove(probe)
        return probe.stop()

    def start_injector(self):
        if self.injector is None:
            self.injector = Injector()
        return self.injector

    def close(self):
        if self.injector is not None:
            self.injector.close()
            self.injector = None
        while self.probes:
            self.close_probe(self.probes[-1])
