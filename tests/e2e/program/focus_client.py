"""Another program that has the keyboard focus: tapora-focus-client's window, with what it receives
(keys and clicks, with the modifier state each carried). Used from the test's own thread only."""

import os
import signal
import subprocess
import time
from dataclasses import dataclass

CONTROL_MASK = 0x4


@dataclass(frozen=True)
class ClientEvent:
    kind: str  # kpress, krelease, bpress, brelease
    detail: str  # keysym name or button number
    x: int
    y: int
    state: int
    server_ms: int


class FocusClient:
    def __init__(self, path, out_path, geometry=(100, 100, 200, 200)):
        self.out_path = out_path
        ready = out_path + ".ready"
        for p in (out_path, ready):
            if os.path.exists(p):
                os.remove(p)
        self._proc = subprocess.Popen([path, "--out", out_path, "--ready", ready,
                                       "--geometry", ",".join(map(str, geometry))],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.geometry = geometry
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if self._proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the focus client did not take the focus within 10 s")
            time.sleep(0.01)

    def inside(self):
        """A point inside its window."""
        x, y, w, h = self.geometry
        return x + w // 2, y + h // 2

    def events(self):
        out = []
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.split()
                if line.endswith("\n") and len(parts) == 6:
                    out.append(ClientEvent(parts[0], parts[1], int(parts[2]), int(parts[3]), int(parts[4]),
                                           int(parts[5])))
        return out

    def stop(self):
        if self._proc.poll() is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        return self.events() if os.path.exists(self.out_path) else []
