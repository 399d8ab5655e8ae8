#!/usr/bin/env python3
"""Repeat clicking and replay of Tapora on sway (native Wayland backend) beside X11, one table.

Run with no desktop of its own, it runs itself twice: under tools/with-sway.sh (headless sway,
the Wayland backend) and under tools/with-xvfb.sh (X11), then prints one table with both:

  bench/sway_bench.py                 # 20 s of clicking per clicker and desktop
  bench/sway_bench.py --seconds 60

1. Repeat clicking: the real program in mode 0 (at the cursor) every 1/100 s for --seconds, Start
   and Stop pressed at the window's controls (their place from the window's rectangle and the
   template's dialog units, no accessibility bus). The peer on sway is `swaymsg` (sway's own
   `seat - cursor press button1; seat - cursor release button1`, one swaymsg process per click)
   from a Python loop paced by absolute deadlines t0 + i * 10 ms (a late click goes at once, none
   is skipped); on X11, `xdotool click --repeat N --delay 10 1`.
2. Replay: tapora-playback-harness plays a recording of 50 button and key events (left and right
   clicks, keys a to z, gaps 0, 5, 37, 120 and 500 ms in turn), written directly with exact times.
   The peer replays the key part (16 events) with its own sleeps: `wtype -P c -s 37 -p c ...` on
   sway, `xdotool keydown c sleep 0.037 keyup c ...` on X11.

Arrival times: on sway, the Wayland probe's read time (CLOCK_MONOTONIC when it read the event):
wlroots stamps virtual-pointer and virtual-keyboard events with the sending client's own time, so
the event time would measure each client against itself. On X11, the server's millisecond stamp
refined by the X11 probe's read time, as in repeat_click_bench.py. The event's own stamp is shown
beside: from it to the probe's read is the compositor's delivery on sway (plus the probe's wait for
a processor); gaps between stamps of two intervals or more are the sender's own stalls.

The program's window must not take the keyboard when it maps on sway (a `no_focus` rule): the
probe keeps it, as it sees every key on X11, and a replay's first click moves no focus (the probe
would read the seat's keymap again before that click).

--replay measures Tapora's replay alone (no peer, no repeat clicking), on X11, sway and Plasma:
KWin through the desktop portal (tools/with-kwin.sh), one column per transport. On Debian 12 that is
KWin 5.27 through the portal's D-Bus calls, then, in a Debian 13 system (tools/in-debian.sh trixie),
KWin 6.3 through libei and, with a second build of the harness made without libei, through the D-Bus
calls; every column in one table:

  bench/sway_bench.py --replay
  bench/sway_bench.py --replay --debian13 no      # this system's desktops only

On KWin the probe fills the output, a window rule keeps the harness's window from the keyboard and
out of the clicks' way, and Plasma 6's one-time consent is given through the portal's permission
store (`kde-authorized remote-desktop`) before the harness asks.

GNOME comes next, through the same portal on headless mutter (tools/with-mutter.sh): GNOME 43
through the portal's D-Bus calls here, GNOME 48 through libei and through the D-Bus calls in the
Debian 13 system. GNOME's consent dialog, at every start on 43 and at the first on 48, is answered
by the tests' own user (tests/e2e/gnome/consent_user.py, through AT-SPI); mutter gives the
harness's new window the keyboard, and a click of the benchmark's own pointer gives it back to the
probe before the harness begins.

--desktop sway|x11|kwin|gnome runs one part on the current desktop; --json prints its figures as
RESULT lines."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import signal
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "program"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "wayland"))

# The window's template geometry, the nominal pace and the statistics are the X11 benchmark's.
from load import read_send_trace  # noqa: E402
from repeat_click_bench import (CAPTION, HUNDREDTHS_EDIT, NOMINAL_MS, SECONDS_EDIT, START, STOP,  # noqa: E402
                                TEMPLATE_SIZE, percentile)

SPOT = (150, 150)  # where the clicks go: the probe on sway, the bare root on X11; far from the window
GAPS_MS = [0, 5, 37, 120, 500]
GOALS = "goals: 0 lost, |drift| <= 0.02 %; replay exact, |due error| median <= 0.2 ms (fitted start)"


# --- The input replayed --------------------------------------------------------------------------

def recording():
    """The 50 events: (offset_ms, kind, detail, x, y); keys carry no position."""
    events, t = [], 0
    for i in range(50):
        pair, second = divmod(i, 2)
        if i:
            t += GAPS_MS[i % len(GAPS_MS)]
        kind = pair % 3
        if kind == 2:
            events.append((t, "krelease" if second else "kpress", chr(ord("a") + pair % 26), -1, -1))
        else:
            events.append((t, "brelease" if second else "bpress", "1" if kind == 0 else "3",
                           40 + pair * 17, 60 + pair * 11))
    return events


def harness_lines(events):
    """The harness's input: "<time_ms> <message> <x> <y>", keys by virtual-key code."""
    messages = {("bpress", "1"): 513, ("brelease", "1"): 514, ("bpress", "3"): 516, ("brelease", "3"): 517}
    lines = []
    for t, kind, detail, x, y in events:
        if kind[0] == "k":
            lines.append(f"{t} {256 if kind == 'kpress' else 257} {0x41 + ord(detail) - ord('a')} 0")
        else:
            lines.append(f"{t} {messages[(kind, detail)]} {x} {y}")
    return lines


def key_part(events):
    return [e for e in events if e[1][0] == "k"]


def peer_key_args(keys, desktop):
    """The key part as one wtype or xdotool command, with the recorded gaps as its sleeps."""
    args, last = [], None
    for t, kind, detail, _, _ in keys:
        gap = 0 if last is None else t - last
        last = t
        if desktop == "sway":
            if gap:
                args += ["-s", str(gap)]
            args += ["-P" if kind == "kpress" else "-p", detail]
        else:
            if gap:
                args += ["sleep", f"{gap / 1000:.3f}"]
            args += ["keydown" if kind == "kpress" else "keyup", detail]
    return (["wtype"] if desktop == "sway" else ["xdotool"]) + args


# --- Statistics ----------------------------------------------------------------------------------

def arrival_us(events, desktop):
    """Arrival times in CLOCK_MONOTONIC microseconds (see the module's notes)."""
    if desktop != "x11":
        return [e.mono_us for e in events]
    times = []
    for e in events:
        read_ms = e.mono_us // 1000
        server_us = (read_ms - (read_ms - e.server_ms) % (1 << 32)) * 1000  # undo the 32-bit wrap
        if not 0 <= e.mono_us - server_us < 1_000_000:
            return [e.mono_us for e in events]  # another kind of server: its clock is not ours
        times.append(min(e.mono_us, server_us + 999))
    return times


def stamp_us(e):
    """The event's own time stamp (whole ms) on the probe's clock, or None when the clocks differ.
    sway passes on the sending client's stamp (Tapora's; sway's own for swaymsg); X11 the server's."""
    read_ms = e.mono_us // 1000
    us = (read_ms - (read_ms - e.server_ms) % (1 << 32)) * 1000
    return us if 0 <= e.mono_us - us < 1_000_000 else None


def click_stats(presses, desktop, seconds):
    """Pace of the presses that arrived in the first `seconds` of the run; how long each took from
    its own time stamp to the probe; gaps of two intervals or more between the stamps.

    The run starts where its pace puts the first press: the median of arrival minus index times
    10 ms over the first 100 presses. The first arrival alone would start it late when that one
    press was read late (on sway, the first click moves the keyboard focus to the probe, which
    reads the keymap again first), and count one or more presses too many. A press belongs to the
    interval its arrival is nearest to, so that a fraction of a millisecond of jitter at the end
    neither adds nor drops one."""
    times_us = arrival_us(presses, desktop)
    if len(times_us) < 2:
        raise SystemExit(f"only {len(times_us)} clicks arrived")
    start = statistics.median(t - i * NOMINAL_MS * 1000 for i, t in enumerate(times_us[:100]))
    ts = [t for t in times_us if t - start < seconds * 1_000_000 - NOMINAL_MS * 500]
    n = len(ts)
    stamps = [stamp_us(e) for e in presses[:n]]
    delivery = [(e.mono_us - s) / 1000 for e, s in zip(presses, stamps) if s is not None]
    sent = [s for s in stamps if s is not None]
    late_sends = sum(1 for a, b in zip(sent, sent[1:]) if b - a >= 2 * NOMINAL_MS * 1000)
    mean_i, mean_t = (n - 1) / 2, sum(ts) / n
    slope = (sum((i - mean_i) * (t - mean_t) for i, t in enumerate(ts))
             / sum((i - mean_i) ** 2 for i in range(n)))
    errors = [abs((b - a) / 1000 - NOMINAL_MS) for a, b in zip(ts, ts[1:])]
    return {"rate": n / seconds, "lost": seconds * 1000 // NOMINAL_MS - n,
            "drift": (slope / 1000 - NOMINAL_MS) / NOMINAL_MS * 100,
            "p50": percentile(errors, 50), "p99": percentile(errors, 99),
            "delivery_p50": percentile(delivery, 50), "delivery_p99": percentile(delivery, 99),
            "late_sends": late_sends if len(sent) == n else None}


def replay_stats(expected, got, desktop, one_per_step, sends=None):
    """Events missing and extra, and |arrival - due| in ms (median, p90, max) of those that arrived,
    against a fitted start and against the first arrival. Due: the recorded offset; for Tapora never
    sooner than 1 ms after the event before (one record per step). Keys are compared without a
    position. Each arrival is matched, in order, to the next recorded event like it (kind, button
    or key, position), so that a missing event moves no other's error; every event of the
    recording is unlike the others. sends: (sent, woke) of each recorded event, from the program's
    send trace: when its worker woke for it, and when the send call returned."""
    def brief(kind, detail, x, y):
        return (kind, detail) if kind[0] == "k" else (kind, detail, x, y)
    wanted = [brief(*e[1:]) for e in expected]
    pairs, next_i = [], 0
    for j, g in enumerate(got):
        like = brief(g.kind, g.detail, g.x, g.y)
        i = next((i for i in range(next_i, len(wanted)) if wanted[i] == like), None)
        if i is not None:
            pairs.append((i, j))
            next_i = i + 1
    missing, extra = len(expected) - len(pairs), len(got) - len(pairs)
    out = {"wrong": missing + extra, "missing": missing, "extra": extra, "n": len(expected)}
    if len(pairs) < 2:
        return out
    dues, due = [], None
    for t, *_ in expected:
        due = t * 1000 if due is None or not one_per_step else max(t * 1000, due + 1000)
        dues.append(due - expected[0][0] * 1000)
    arrived = arrival_us(got, desktop)
    rep = [arrived[j] for _, j in pairs]
    dues = [dues[i] for i, _ in pairs]
    # The first arrival's own error of measurement would move every other error; the median of
    # arrival minus due time is a start that one event cannot move.
    fitted = statistics.median(r - d for r, d in zip(rep, dues))
    first = rep[0] - dues[0]

    def summary(errs):
        errs = [abs(e) / 1000 for e in errs]
        return [statistics.median(errs), percentile(errs, 90), max(errs)]
    out["fitted"] = summary([r - fitted - d for r, d in zip(rep, dues)])
    out["first"] = summary([r - first - d for r, d in zip(rep, dues)])
    if sends is not None:
        # The program's own share apart from the transport's and the compositor's.
        woke = [sends[i][1] for i, _ in pairs]
        start = statistics.median(w - d for w, d in zip(woke, dues))
        out["woke_due"] = summary([w - start - d for w, d in zip(woke, dues)])
        out["send_call"] = summary([sends[i][0] - sends[i][1] for i, _ in pairs])
        out["woke_arrival"] = summary([r - w for r, w in zip(rep, woke)])
    # The events' own stamps against the same schedule: on sway, when the sender sent them.
    stamps = [stamp_us(got[j]) for _, j in pairs]
    if None not in stamps:
        start = statistics.median(s - d for s, d in zip(stamps, dues))
        out["stamp_late"] = sum(1 for s, d in zip(stamps, dues) if abs(s - start - d) >= 2000)
    return out


# --- The main window's controls, from its rectangle ----------------------------------------------

class Controls:
    def __init__(self, x, y, w, h):
        self.origin = (x, y)
        self.scale = (w / TEMPLATE_SIZE[0], h / TEMPLATE_SIZE[1])

    def center(self, rect):
        x, y, w, h = rect
        return (round(self.origin[0] + (x + w / 2) * self.scale[0]),
                round(self.origin[1] + (y + h / 2) * self.scale[1]))


def program_env(desktop):
    # The portal is on the compositor's own bus (KWin's, mutter's); elsewhere a bus would be the caller's.
    dropped = ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "QT_QPA_PLATFORM") + \
        (() if desktop in ("kwin", "gnome") else ("DBUS_SESSION_BUS_ADDRESS",))
    env = {k: v for k, v in os.environ.items() if k not in dropped}
    if desktop == "x11":
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_SESSION_TYPE", None)
    return env


def wait_quiet(count, quiet_s=0.3, timeout=10):
    """Waits until count() has not grown for quiet_s."""
    deadline = time.monotonic() + timeout
    last, since = count(), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = count()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            return
    raise SystemExit("the clicks did not stop")


def sleep_until(t):
    left = t - time.monotonic()
    if left > 0:
        time.sleep(left)


# --- sway ----------------------------------------------------------------------------------------

class Sway:
    def __init__(self, args, workdir):
        import sway_desktop
        self.sd = sway_desktop
        os.environ["TAPORA_WAYLAND_EVENT_PROBE"] = args.wayland_probe
        os.environ["TAPORA_WAYLAND_INJECTOR"] = args.injector
        self.args = args
        self.workdir = workdir
        self.desk = sway_desktop.SwayDesktop()
        try:
            self.probe = self.desk.open_probe("bench")
            self.injector = self.desk.start_injector()
            _, _, w, h = self.injector.layout
            self.probe.wait_rect((0, 0, w, h))  # surface coordinates are layout coordinates
            self.probe.wait_devices()
            # The probe keeps the keyboard when the program's window maps, as it sees every key on
            # X11: a replay's first click would otherwise move the focus, and the probe reads the
            # seat's keymap again before that click (about 10 ms), which is not the program's time.
            sway_desktop.command(f'no_focus [title="^{CAPTION}$"]')
            self.focus_probe()
        except BaseException:
            self.desk.close()
            raise

    def close(self):
        self.desk.close()
        shutil.copy(self.probe.log.out_path, os.path.join(self.workdir, "sway.events"))

    def presses_at_spot(self, since):
        return [e for e in self.probe.input_events()[since:] if e.kind == "bpress" and (e.x, e.y) == SPOT]

    def focus_probe(self):
        """A click of our own on the probe: sway gives it the keyboard, as a user's click would."""
        before = len(self.probe.input_events())
        self.injector.move(*SPOT)
        self.injector.click()
        self.probe.wait_input(before, 2, "our click on the probe")
        self.sd.wait_until(self.probe.has_keyboard, 5, "the probe's keyboard focus")

    def type_into(self, controls, rect, text):
        self.injector.move(*controls.center(rect))
        self.injector.click()
        self.injector.keydown("Control_L")
        self.injector.key("a")
        self.injector.keyup("Control_L")
        for ch in text:
            self.injector.key(ch)

    def repeat_tapora(self, seconds):
        log = open(os.path.join(self.workdir, "tapora-sway.log"), "w")
        proc = subprocess.Popen([self.args.program], env=program_env("sway"), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        try:
            node = self.sd.wait_until(lambda: self.sd.find_window(title=CAPTION), 30, "Tapora's window")
            if node.get("type") != "floating_con":
                raise SystemExit(f"Tapora's window is not floating (type {node.get('type')})")
            time.sleep(1)  # let it settle and draw
            controls = Controls(*self.sd.rect(self.sd.find_window(title=CAPTION)))
            wx, wy = controls.origin
            if wx <= SPOT[0] and wy <= SPOT[1]:
                raise SystemExit(f"Tapora's window at {controls.origin} covers the spot {SPOT}")
            # Hundredths first: 0 and 0 together is refused.
            self.type_into(controls, HUNDREDTHS_EDIT, "1")
            self.type_into(controls, SECONDS_EDIT, "0")
            self.injector.move(*SPOT)
            before = len(self.probe.input_events())
            self.injector.move(*controls.center(START))
            self.injector.click()
            self.injector.move(*SPOT)
            self.sd.wait_until(lambda: self.presses_at_spot(before), 10,
                               "Tapora's first click at the cursor (is the interval set?)")
            first = self.presses_at_spot(before)[0]
            sleep_until(first.mono + seconds + 0.05)
            self.injector.move(*controls.center(STOP))
            self.injector.click()
            wait_quiet(lambda: len(self.presses_at_spot(before)))
            return self.presses_at_spot(before)
        finally:
            try:
                self.sd.command(f"[pid={proc.pid}] kill")
                proc.wait(timeout=10)
            except (RuntimeError, subprocess.TimeoutExpired):
                proc.kill()
                proc.wait()
            log.close()

    def repeat_peer(self, seconds):
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        cmd = ["swaymsg", "seat - cursor press button1; seat - cursor release button1"]
        t0 = time.monotonic() + 0.05
        for i in range(seconds * 1000 // NOMINAL_MS):
            sleep_until(t0 + i * NOMINAL_MS / 1000)
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        wait_quiet(lambda: len(self.presses_at_spot(before)))
        return self.presses_at_spot(before)

    def replay_tapora(self, events):
        before = len(self.probe.input_events())
        run_harness(self.args.harness, events, self.workdir, "sway", program_env("sway"))
        return self.probe.input_events()[before:]

    def replay_peer(self, keys):
        self.focus_probe()
        before = len(self.probe.input_events())
        subprocess.run(peer_key_args(keys, "sway"), check=True, timeout=60)
        time.sleep(0.3)
        return self.probe.input_events()[before:]


# --- X11 -----------------------------------------------------------------------------------------

class X11:
    def __init__(self, args, workdir):
        import x_client
        from event_log import EventLog
        self.x = x_client
        self.args = args
        self.workdir = workdir
        self.log = EventLog(args.probe, os.path.join(workdir, "x11.events"))

    def close(self):
        self.log.stop()

    def count(self):
        return len(self.log.events())

    def presses_at_spot(self, since):
        return [e for e in self.log.events()[since:] if e.kind == "bpress" and (e.x, e.y) == SPOT]

    def type_into(self, controls, rect, text):
        self.x.click_at(*controls.center(rect))
        self.x.key("ctrl+a")
        self.x.xdotool("type", "--delay", 20, text)

    def repeat_tapora(self, seconds):
        log = open(os.path.join(self.workdir, "tapora-x11.log"), "w")
        proc = subprocess.Popen([self.args.program], env=program_env("x11"), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)
        window = None
        try:
            window = self.x.find_window(CAPTION, proc.pid, 30)
            if window is None:
                raise SystemExit("no Tapora window within 30 s")
            time.sleep(1)
            controls = Controls(*self.x.window_geometry(window))
            self.x.focus_window(window)
            self.type_into(controls, HUNDREDTHS_EDIT, "1")
            self.type_into(controls, SECONDS_EDIT, "0")
            self.x.move_pointer(*SPOT)
            before = self.count()
            sx, sy = controls.center(START)
            self.x.xdotool("mousemove", sx, sy, "click", 1, "mousemove", *SPOT)
            self.log.wait_for(lambda e: any(x.kind == "bpress" and (x.x, x.y) == SPOT for x in e[before:]), 10,
                              "Tapora's first click at the cursor (is the interval set?)")
            first = self.presses_at_spot(before)[0]
            sleep_until(first.mono + seconds + 0.05)
            stop = controls.center(STOP)
            self.x.xdotool("mousemove", *stop, "click", 1)
            self.log.wait_for(lambda e: any(x.kind == "brelease" and (x.x, x.y) == stop for x in e[before:]), 10,
                              "the click on Stop")
            wait_quiet(lambda: len(self.presses_at_spot(before)))
            return self.presses_at_spot(before)
        finally:
            if window is not None:
                self.x.request_close(window)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            log.close()

    def repeat_peer(self, seconds):
        self.x.move_pointer(*SPOT)
        before = self.count()
        n = seconds * 1000 // NOMINAL_MS
        subprocess.run(["xdotool", "click", "--repeat", str(n), "--delay", str(NOMINAL_MS), "1"], check=True,
                       timeout=seconds * 4 + 30)
        wait_quiet(lambda: len(self.presses_at_spot(before)))
        return self.presses_at_spot(before)

    def input_events(self, since):
        return [e for e in self.log.events()[since:] if e.kind in ("bpress", "brelease", "kpress", "krelease")]

    def replay_tapora(self, events):
        before = self.count()
        run_harness(self.args.harness, events, self.workdir, "x11", program_env("x11"))
        return self.input_events(before)

    def replay_peer(self, keys):
        before = self.count()
        subprocess.run(peer_key_args(keys, "x11"), check=True, timeout=60)
        time.sleep(0.3)
        return self.input_events(before)


# --- KWin (Plasma), through the desktop portal ---------------------------------------------------

HARNESS_RULES = f"""[General]
count=1
rules=1

[1]
Description=the benchmark's harness: never the keyboard, clear of the clicks
acceptfocus=false
acceptfocusrule=2
position=640,420
positionrule=2
title={CAPTION}
titlematch=1
wmclassmatch=0
"""


def busctl(*args):
    return subprocess.run(["busctl", "--user", *args], capture_output=True, text=True, timeout=10)


def remote_desktop_version():
    out = busctl("get-property", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                 "org.freedesktop.portal.RemoteDesktop", "version").stdout.split()
    return int(out[1]) if len(out) == 2 else 0


def kwin_version():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "kwin-wayland"], capture_output=True, text=True).stdout
    return out.split(":")[-1].split("-")[0] or "?"


def links_libei(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    return "libei.so" in out


class KWin:
    """Run under tools/with-kwin.sh (one output of 1280x800). The probe fills the output, so its
    surface coordinates are the layout's; a window rule keeps the harness's window from the keyboard
    (the probe keeps it, as on sway) and out of the clicks' way (KWin centres a new window, where
    the recording clicks). Plasma 6 asks once whether a program may take the input: the portal's
    documented pre-authorisation in the permission store answers for the benchmark's user."""

    def __init__(self, args, workdir):
        from event_log import EventLog
        self.args = args
        self.workdir = workdir
        version = remote_desktop_version()
        if version == 0:
            raise SystemExit("the desktop portal offers no RemoteDesktop")
        ei = version >= 2 and links_libei(args.harness)
        self.transport = "libei" if ei else "D-Bus"
        self.column = f"KWin {kwin_version()} {self.transport}"
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "kwinrulesrc"), "w") as f:
            f.write(HARNESS_RULES)
        if busctl("call", "org.kde.KWin", "/KWin", "org.kde.KWin", "reconfigure").returncode != 0:
            raise SystemExit("KWin did not take its window rules (reconfigure)")
        time.sleep(1)  # KWin reads them on a timer (200 ms); the replay checks that they held
        if version >= 2:
            # Unnamed, and under the program's id where its desktop file lets it register.
            for app in ("", "org.tapora.Tapora"):
                done = busctl("call", "org.freedesktop.impl.portal.PermissionStore",
                              "/org/freedesktop/impl/portal/PermissionStore",
                              "org.freedesktop.impl.portal.PermissionStore", "SetPermission", "sbssas",
                              "kde-authorized", "true", "remote-desktop", app, "1", "yes")
                if done.returncode != 0:
                    raise SystemExit(f"the permission store refused the pre-authorisation: {done.stderr.strip()}")
        self.log = EventLog(args.wayland_probe, os.path.join(workdir, "kwin.events"),
                            ["--title", "bench", "--fullscreen", "--output", "0"])
        self.log.wait_for(lambda evs: self.has_keyboard(evs), 10, "the probe's keyboard focus")

    @staticmethod
    def has_keyboard(evs):
        for e in reversed(evs):
            if e.kind in ("enter", "leave") and e.detail == "keyboard":
                return e.kind == "enter"
        return False

    def close(self):
        self.log.stop()

    def replay_tapora(self, events):
        before = len(self.log.events())
        env = dict(program_env("kwin"), TAPORA_BACKEND="portal")
        run_harness(self.args.harness, events, self.workdir, "kwin", env)
        got = self.log.events()[before:]
        if any(e.kind == "leave" and e.detail == "keyboard" for e in got):
            raise SystemExit("the probe lost the keyboard during the replay (a consent dialog, or the harness's "
                             "window took it)")
        return [e for e in got if e.kind in ("bpress", "brelease", "kpress", "krelease")]


# --- GNOME (mutter), through the desktop portal --------------------------------------------------

def mutter_version():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mutter"], capture_output=True, text=True).stdout
    return out.split(":")[-1].split("-")[0] or "?"


class Mutter:
    """Run under tools/with-mutter.sh --a11y (one monitor of 1280x800). The probe fills the monitor.
    A session of mutter's own remote desktop stands in for the machine's mouse and keyboard: headless
    mutter has none, and a probe that had no pointer when the harness's first click came would miss
    it."""

    def __init__(self, args, workdir):
        import dbus
        from event_log import EventLog
        self.args = args
        self.workdir = workdir
        version = remote_desktop_version()
        if version == 0:
            raise SystemExit("the desktop portal offers no RemoteDesktop")
        self.transport = "libei" if version >= 2 and links_libei(args.harness) else "D-Bus"
        self.column = f"GNOME {mutter_version()} {self.transport}"
        bus = dbus.SessionBus()
        rd = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = rd.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.seat = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                   "org.gnome.Mutter.RemoteDesktop.Session")
        self.seat.Start()
        self.seat.NotifyKeyboardKeysym(dbus.UInt32(0xFFE1), True)
        self.seat.NotifyKeyboardKeysym(dbus.UInt32(0xFFE1), False)
        self.seat.NotifyPointerMotionRelative(0.0, 0.0)
        self.log = EventLog(args.wayland_probe, os.path.join(workdir, "gnome.events"),
                            ["--title", "bench", "--fullscreen", "--output", "0"])
        self.log.wait_for(lambda evs: KWin.has_keyboard(evs) and any(e.kind == "seat" and "pointer" in e.detail
                                                                      for e in evs), 10,
                          "the probe's keyboard focus and a pointer on the seat")

    def close(self):
        self.log.stop()
        self.seat.Stop()

    def replay_tapora(self, events):
        self.replay_from = len(self.log.events())
        env = dict(program_env("gnome"), TAPORA_BACKEND="portal")
        consent = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "e2e", "gnome", "consent_user.py"),
                                    "--timeout", "60"], stdout=subprocess.DEVNULL)
        try:
            run_harness(self.args.harness, events, self.workdir, "gnome", env, on_shown=self.refocus_probe)
        finally:
            consent.terminate()
            consent.wait()
        got = self.log.events()[self.replay_from:]
        if any(e.kind == "leave" and e.detail == "keyboard" for e in got):
            raise SystemExit("the probe lost the keyboard during the replay")
        return [e for e in got if e.kind in ("bpress", "brelease", "kpress", "krelease")]

    def refocus_probe(self):
        """mutter gave the harness's new window the keyboard: a click of the seat's own pointer at the
        layout's bottom-left corner, clear of it, gives the probe the keyboard back (and the top)."""
        import dbus
        before = len(self.log.events())
        self.seat.NotifyPointerMotionRelative(-1e5, 1e5)
        self.seat.NotifyPointerMotionRelative(5.0, -5.0)
        time.sleep(0.05)
        self.seat.NotifyPointerButton(0x110, True)
        self.seat.NotifyPointerButton(0x110, False)
        self.log.wait_for(lambda evs: KWin.has_keyboard(evs[before:]), 5, "the probe's keyboard focus back")
        time.sleep(0.3)
        self.replay_from = len(self.log.events())


def sends_path(workdir, desktop):
    return os.path.join(workdir, f"sends-{desktop}.txt")


def harness_sends(workdir, desktop, count):
    """(sent, woke) of each record of the harness's run, from its send trace; None without one."""
    runs = read_send_trace(sends_path(workdir, desktop))
    if len(runs) != 1 or len(runs[0][2]) != count:
        return None
    return [(sent, woke) for sent, woke, *_ in runs[0][2]]


def run_harness(harness, events, workdir, desktop, env, on_shown=None):
    """Runs the harness on the recording. With on_shown, the harness waits a while once its window
    is up, and on_shown() is called meanwhile."""
    path = os.path.join(workdir, f"recording-{desktop}.txt")
    trace = sends_path(workdir, desktop)
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(env, TAPORA_TRACE_SENDS=trace)
    if on_shown:
        env["TAPORA_HARNESS_START_DELAY_MS"] = "3000"
    with open(path, "w") as f:
        f.write("\n".join(harness_lines(events)) + "\n")
    log_path = os.path.join(workdir, f"harness-{desktop}.log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([harness, "recording", path], env=env, stdout=subprocess.PIPE, stderr=log, text=True)
        # The harness is killed once its time is up, wherever it waits.
        timer = threading.Timer(120, proc.kill)
        timer.start()
        try:
            for line in proc.stdout:
                log.write(line)
                if on_shown and line.startswith("shown "):
                    on_shown()
            proc.wait()
        finally:
            timer.cancel()
        if proc.returncode == -signal.SIGKILL:
            raise SystemExit(f"the harness did not end within 120 s (a consent dialog?); {log_path}")
    if proc.returncode != 0:
        with open(log_path) as log:
            raise SystemExit(f"the harness failed (exit {proc.returncode}): {log.read().strip()}")
    time.sleep(0.3)


DESKTOPS = {"sway": lambda: Sway, "x11": lambda: X11, "kwin": lambda: KWin, "gnome": lambda: Mutter}


def measure(args, desktop):
    """Every figure of one desktop: Tapora's and the peer's; with --replay, Tapora's replay alone."""
    with tempfile.TemporaryDirectory() as tmp:
        workdir = args.keep or tmp
        os.makedirs(workdir, exist_ok=True)
        d = DESKTOPS[desktop]()(args, workdir)
        try:
            events = recording()
            keys = key_part(events)
            out = {"loadavg": loadavg(), "column": getattr(d, "column", {"sway": "sway", "x11": "X11"}.get(desktop))}
            note(f"{out['column']}: Tapora replays 50 events ...")
            got = d.replay_tapora(events)
            out["tapora_replay"] = replay_stats(events, got, desktop, True,
                                                harness_sends(workdir, desktop, len(events)))
            if not args.replay:
                note(f"{desktop}: the peer replays the 16 key events ...")
                out["peer_replay"] = replay_stats(keys, d.replay_peer(keys), desktop, False)
                note(f"{desktop}: Tapora clicks every 1/100 s for {args.seconds} s ...")
                out["tapora_click"] = click_stats(d.repeat_tapora(args.seconds), desktop, args.seconds)
                note(f"{desktop}: the peer clicks every 10 ms for {args.seconds} s ...")
                out["peer_click"] = click_stats(d.repeat_peer(args.seconds), desktop, args.seconds)
            out["loadavg_end"] = loadavg()
            return out
        finally:
            d.close()


# --- Both desktops, one table --------------------------------------------------------------------

def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def note(text):
    print(text, file=sys.stderr, flush=True)


def run_part(args, desktop, harness=None):
    """One desktop's part under its runner; its figures."""
    tools = os.path.join(ROOT, "tools")
    here = os.path.abspath(__file__)
    harness = harness or args.harness
    part = [sys.executable, here, "--desktop", desktop, "--json", "--seconds", str(args.seconds),
            "--harness", harness, "--probe", args.probe, "--wayland-probe", args.wayland_probe,
            "--injector", args.injector]
    binaries = [harness, args.probe, args.wayland_probe, args.injector]
    if args.replay:
        part.append("--replay")
    else:
        part += ["--program", args.program]
        binaries.append(args.program)
    if desktop == "sway":
        # As root the part runs as nobody: the files it reads are staged when nobody cannot reach them.
        stage = []
        for path in [os.path.join(ROOT, "bench"), os.path.join(ROOT, "tests", "e2e", "program"),
                     os.path.join(ROOT, "tests", "e2e", "wayland")] + binaries:
            stage += ["--stage", path]
        cmd = [os.path.join(tools, "with-sway.sh"), *stage, *part]
    elif desktop == "kwin":
        cmd = [os.path.join(tools, "with-kwin.sh"), *part]
    elif desktop == "gnome":
        cmd = [os.path.join(tools, "with-mutter.sh"), "--a11y", *part]
    else:
        cmd = [os.path.join(tools, "with-xvfb.sh"), *part]
    if args.keep:
        keep = os.path.join(os.path.abspath(args.keep), desktop + ("" if harness == args.harness else
                                                                   "-" + os.path.basename(os.path.dirname(os.path.dirname(harness)))))
        os.makedirs(keep, exist_ok=True)
        if desktop == "sway" and os.getuid() == 0:
            os.chown(keep, 65534, 65534)  # the part runs as nobody
        cmd += ["--keep", keep]
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, text=True, env=env)
    lines = [l for l in proc.stdout.splitlines() if l.startswith("RESULT ")]
    if proc.returncode != 0 or not lines:
        raise SystemExit(f"the {desktop} part failed (exit {proc.returncode})")
    return json.loads(lines[-1][len("RESULT "):])


# Plasma 6 and libei are Debian 13's: its part runs in a Debian 13 system of its own, with two builds
# of the harness there, one with libei and one without (a system without libei drives the same
# portal through Notify*).
DEBIAN13_DBUS_BUILD = "build-portal-dbus"
DEBIAN13_PART = f"""set -e
jobs=$(nproc)
{{
  cmake -S /src -B /src/build
  cmake --build /src/build -j"$jobs" --target tapora-playback-harness tapora-wayland-event-probe
  cmake -S /src -B /src/{DEBIAN13_DBUS_BUILD} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPORA_WERROR=ON -DTAPORA_PORTAL_LIBEI=OFF
  cmake --build /src/{DEBIAN13_DBUS_BUILD} -j"$jobs" --target tapora-playback-harness
}} >/tmp/bench-build.log 2>&1 || {{ tail -n 40 /tmp/bench-build.log >&2; exit 1; }}
exec python3 bench/sway_bench.py --replay --json --portal-only \
  --portal-harness /src/build/bench/tapora-playback-harness \
  --portal-harness /src/{DEBIAN13_DBUS_BUILD}/bench/tapora-playback-harness
"""


def debian_release():
    try:
        with open("/etc/os-release") as f:
            fields = dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)
    except OSError:
        return None
    if fields.get("ID") != "debian":
        return None
    try:
        return int(fields.get("VERSION_ID", "").strip('"'))
    except ValueError:
        return None


def run_debian13_part():
    note("Debian 13: building the harnesses there and replaying on Plasma 6 (first run: the system is made) ...")
    proc = subprocess.run([os.path.join(ROOT, "tools", "in-debian.sh"), "trixie", "bash", "-c", DEBIAN13_PART],
                          stdout=subprocess.PIPE, text=True)
    lines = [l for l in proc.stdout.splitlines() if l.startswith("RESULT ")]
    if proc.returncode != 0 or not lines:
        raise SystemExit(f"the Debian 13 part failed (exit {proc.returncode})")
    return [json.loads(l[len("RESULT "):]) for l in lines]


def replay_parts(args):
    """Every column of the replay table this machine can give, in order: X11, sway, then Plasma and
    GNOME."""
    results = []
    if not args.portal_only:
        for desktop in ("x11", "sway"):
            results.append(run_part(args, desktop))
    desktops = [(d, program) for d, program in (("kwin", "kwin_wayland"), ("gnome", "mutter")) if shutil.which(program)]
    if args.portal_only and not desktops:
        raise SystemExit("neither kwin_wayland nor mutter is installed")
    release = debian_release()
    for desktop, _ in desktops:
        for harness in args.portal_harness or [args.harness]:
            # GNOME 48's portal never answers the Start of a session with a screen cast, which the
            # Notify* route asks for: a build without libei does not start there.
            if desktop == "gnome" and release is not None and release >= 13 and not links_libei(harness):
                note("GNOME 48 without libei: left out (its portal never answers a start with a screen cast)")
                continue
            results.append(run_part(args, desktop, harness))
    if not args.portal_only and args.debian13 == "yes" and release is not None and release < 13:
        results += run_debian13_part()
    return results


def replay_table(results):
    width = max(14, *(len(r["column"]) + 2 for r in results))
    out = [f"{'':<42}" + "".join(f"{r['column']:>{width}}" for r in results)]

    def row(label, get, fmt):
        cells = []
        for r in results:
            try:
                cells.append(fmt.format(get(r["tapora_replay"])))
            except (KeyError, IndexError, TypeError):
                cells.append("-")
        out.append(f"{label:<42}" + "".join(f"{c:>{width}}" for c in cells))

    row("events missing / extra, of 50", lambda r: f"{r['missing']} / {r['extra']}", "{}")
    for i, name in enumerate(("median", "p90", "max")):
        row(f"|error vs due|, fitted start, {name}, ms", lambda r, i=i: r["fitted"][i], "{:.3f}")
    for i, name in ((0, "median"), (2, "max")):
        row(f"|error vs due|, first arrival, {name}, ms", lambda r, i=i: r["first"][i], "{:.3f}")
    for key, label in (("woke_due", "|worker woke vs due|, fitted"), ("send_call", "send call, woke to return"),
                       ("woke_arrival", "worker woke to arrival")):
        for i, name in ((0, "median"), (2, "max")):
            row(f"{label}, {name}, ms", lambda r, i=i, key=key: r[key][i], "{:.3f}")
    for r in results:
        out.append(f"/proc/loadavg during {r['column']}: {r['loadavg']} at its start, {r['loadavg_end']} at its end")
    return "\n".join(out)


def table(results, seconds):
    cols = [("sway", "tapora", "Tapora/sway"), ("sway", "peer", "peer/sway"),
            ("x11", "tapora", "Tapora/X11"), ("x11", "peer", "peer/X11")]
    out = [f"{'':<44}" + "".join(f"{c[2]:>13}" for c in cols)]

    def row(label, get, fmt):
        cells = []
        for desktop, who, _ in cols:
            try:
                v = get(results[desktop], who)
                cells.append(fmt.format(v))
            except (KeyError, IndexError, TypeError):
                cells.append("-")
        out.append(f"{label:<44}" + "".join(f"{c:>13}" for c in cells))

    out.append(f"repeat clicking, nominal every 10 ms, the run's first {seconds} s")
    row("  clicks/s (nominal 100)", lambda r, w: r[w + "_click"]["rate"], "{:.2f}")
    row(f"  lost vs nominal {seconds * 100} (negative: extra)", lambda r, w: r[w + "_click"]["lost"], "{:d}")
    row("  drift of the pace, % of 10 ms (fitted)", lambda r, w: r[w + "_click"]["drift"], "{:+.4f}")
    row("  |interval - 10 ms| p50, ms", lambda r, w: r[w + "_click"]["p50"], "{:.3f}")
    row("  |interval - 10 ms| p99, ms", lambda r, w: r[w + "_click"]["p99"], "{:.3f}")
    row("  event's stamp to the probe p50, ms", lambda r, w: r[w + "_click"]["delivery_p50"], "{:.2f}")
    row("  event's stamp to the probe p99, ms", lambda r, w: r[w + "_click"]["delivery_p99"], "{:.2f}")
    row("  gaps of 20 ms or more between stamps", lambda r, w: r[w + "_click"]["late_sends"], "{:d}")
    out.append("replay (Tapora: 50 button and key events; peer: their 16 key events)")
    row("  events missing + extra", lambda r, w: f"{r[w + '_replay']['wrong']}/{r[w + '_replay']['n']}", "{}")
    for i, name in enumerate(("median", "p90", "max")):
        row(f"  |error vs due|, fitted start, {name}, ms", lambda r, w, i=i: r[w + "_replay"]["fitted"][i], "{:.3f}")
    for i, name in enumerate(("median", "p90", "max")):
        row(f"  |error vs due|, first arrival, {name}, ms", lambda r, w, i=i: r[w + "_replay"]["first"][i], "{:.3f}")
    row("  stamps 2 ms or more off due, fitted start", lambda r, w: r[w + "_replay"]["stamp_late"], "{:d}")
    out.append("peers: sway: swaymsg seat cursor press/release per click (Python loop, absolute deadlines), "
               "wtype -P/-p/-s; X11: xdotool click --repeat --delay 10, xdotool keydown/keyup/sleep")
    out.append("an event's stamp: on sway its sender's clock when sent (Tapora's; sway's own for swaymsg), "
               "on X11 the server's when it took it; whole ms")
    for desktop in ("sway", "x11"):
        if desktop in results:
            r = results[desktop]
            out.append(f"/proc/loadavg during the {desktop} part: {r['loadavg']} at its start, {r['loadavg_end']} at its end")
    out.append(GOALS)
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    build = os.path.join(ROOT, "build")
    ap.add_argument("--seconds", type=int, default=20, help="nominal length of each clicking run (default 20)")
    ap.add_argument("--desktop", choices=("sway", "x11", "kwin", "gnome"),
                    help="measure on the current desktop only (default: run under both runners)")
    ap.add_argument("--json", action="store_true", help="print the figures as RESULT lines, one per part")
    ap.add_argument("--replay", action="store_true",
                    help="Tapora's replay alone, on X11, sway, KWin and GNOME (each of their transports), one table")
    ap.add_argument("--portal-harness", action="append", default=[],
                    help="with --replay: a KWin and a GNOME part with this harness (repeatable; default --harness)")
    ap.add_argument("--portal-only", action="store_true", help="with --replay: the KWin and GNOME parts only")
    ap.add_argument("--debian13", choices=("yes", "no"), default="yes",
                    help="with --replay on Debian 12: also Plasma 6 and GNOME 48 in a Debian 13 system "
                         "(tools/in-debian.sh)")
    ap.add_argument("--program", default=os.path.join(build, "src", "tapora"))
    ap.add_argument("--harness", default=os.path.join(build, "bench", "tapora-playback-harness"))
    ap.add_argument("--probe", default=os.path.join(build, "tools", "event_probe", "tapora-event-probe"))
    ap.add_argument("--wayland-probe", default=os.path.join(build, "tools", "wayland_probe", "tapora-wayland-event-probe"))
    ap.add_argument("--injector", default=os.path.join(build, "tools", "wayland_probe", "tapora-wayland-injector"))
    ap.add_argument("--keep", help="directory for the logs and the recording (default: a temporary one)")
    args = ap.parse_args()
    needed = [args.harness, args.wayland_probe, *args.portal_harness]
    if not args.portal_only:
        needed += [args.probe, args.injector] + ([] if args.replay else [args.program])
    for path in needed:
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build first")
    if args.desktop:
        if args.desktop == "sway" and not os.environ.get("SWAYSOCK"):
            raise SystemExit("no SWAYSOCK: run under tools/with-sway.sh")
        if args.desktop == "x11" and not os.environ.get("DISPLAY"):
            raise SystemExit("no DISPLAY: run under tools/with-xvfb.sh")
        if args.desktop == "kwin" and os.environ.get("XDG_CURRENT_DESKTOP") != "KDE":
            raise SystemExit("not on KDE: run under tools/with-kwin.sh")
        if args.desktop == "gnome" and "GNOME" not in os.environ.get("XDG_CURRENT_DESKTOP", "").split(":"):
            raise SystemExit("not on GNOME: run under tools/with-mutter.sh --a11y")
        if args.desktop in ("kwin", "gnome") and not args.replay:
            raise SystemExit("on KWin and GNOME only the replay is measured: add --replay")
        results = {args.desktop: measure(args, args.desktop)}
        if args.json:
            print("RESULT " + json.dumps(results[args.desktop]), flush=True)
            return
        if args.replay:
            print(replay_table([results[args.desktop]]))
            return
    elif args.replay:
        parts = replay_parts(args)
        if args.json:
            for r in parts:
                print("RESULT " + json.dumps(r), flush=True)
            return
        print(f"Tapora's replay of 50 button and key events on X11 (Xvfb), sway, Plasma (KWin) and GNOME (mutter), "
              f"the last two through the desktop portal; {len(os.sched_getaffinity(0))} CPUs")
        print(replay_table(parts))
        return
    else:
        results = {}
        for desktop in ("sway", "x11"):
            results[desktop] = run_part(args, desktop)
    print(f"Tapora beside its peers on sway (native Wayland) and X11 (Xvfb); {os.cpu_count()} CPUs")
    print(table(results, args.seconds))


if __name__ == "__main__":
    main()
