"""A start key the user's sway configuration binds itself (tests/e2e/sway/program_keys*.config: in
the config or in a file it includes): the program does not take it and says so, the user's binding
still runs, and the stop key works."""

import json
import os
import select
import socket
import struct
import time

from sway_desktop import wait_until
from sway_program import SwayProgramTestCase, press

SPOT = (150, 150)
USER_COMMAND = "nop user-start-key"


class BindingEvents:
    """sway's binding events, read from an IPC connection of our own (swaymsg -m holds its output
    back while it waits)."""

    MAGIC = b"i3-ipc"
    SUBSCRIBE = 2

    def __init__(self):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.connect(os.environ["SWAYSOCK"])
        self._buffer = b""
        self._commands = []
        payload = b'["binding"]'
        self._sock.sendall(self.MAGIC + struct.pack("=II", len(payload), self.SUBSCRIBE) + payload)
        reply = wait_until(lambda: self._read(1), 5, "the subscription's reply")
        if json.loads(reply[0][1]) != {"success": True}:
            raise AssertionError(f"sway refused the subscription: {reply}")

    def _read(self, timeout):
        """The whole messages that came within timeout, as (type, payload)."""
        ready, _, _ = select.select([self._sock], [], [], timeout)
        if ready:
            self._buffer += self._sock.recv(65536)
        messages = []
        header = len(self.MAGIC) + 8
        while len(self._buffer) >= header:
            length, kind = struct.unpack("=II", self._buffer[len(self.MAGIC):header])
            if len(self._buffer) < header + length:
                break
            messages.append((kind, self._buffer[header:header + length]))
            self._buffer = self._buffer[header + length:]
        return messages

    def commands(self):
        """The commands of every binding that ran so far."""
        for kind, payload in self._read(0):
            if kind & 0x80000000:
                self._commands.append(json.loads(payload)["binding"]["command"])
        return list(self._commands)

    def stop(self):
        self._sock.close()


class ConfigBoundStartKeyTest(SwayProgramTestCase):
    def test_a_start_key_the_config_binds_is_left_to_it_and_the_stop_key_works(self):
        prog = self.start_program()
        wait_until(lambda: any(l.startswith("Tapora: hotkey not taken: sway's configuration binds it:") and
                               "Ctrl+F2" in l.replace("Control", "Ctrl") for l in prog.stderr_lines()),
                   5, "the program saying so on stderr")
        bindings = BindingEvents()
        self.addCleanup(bindings.stop)
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        self.focus_probe()
        before = len(self.probe.input_events())

        self.hotkey("F2")
        wait_until(lambda: USER_COMMAND in bindings.commands(), 5, "the user's binding to run")
        time.sleep(0.5)
        self.assertEqual([(e.kind, e.detail) for e in self.probe.input_events()[before:]],
                         [("kpress", "Control_L"), ("krelease", "Control_L")], "no F2 and no clicks")
        self.assertFalse(prog.running())
        self.assertIsNone(prog.proc.poll(), "the program still runs")

        press(prog.button("시작하기"))
        self.probe.wait_input(before, None, "3 clicks after Start",
                              until=lambda evs: len([e for e in evs if e.kind == "bpress"]) >= 3)
        self.hotkey("F3")
        wait_until(lambda: not prog.running(), 5, "the run stopped by Ctrl+F3")
        self.assertEqual(bindings.commands().count(USER_COMMAND), 1)
        self.assertEqual([c for c in bindings.commands() if c != USER_COMMAND and not c.startswith("nop tapora-")], [])


if __name__ == "__main__":
    import unittest
    unittest.main()
