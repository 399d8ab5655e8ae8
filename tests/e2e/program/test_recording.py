"""A recording made through the window and ended with F10: the file written holds exactly the clicks
and keys the independent probe saw between the record click and F10, timed by their server time
stamps; F10, F11, F12, Alt and the keys under Alt are left out."""

import os
import stat
import struct
import tempfile

import program_dialogs
import x_client
from event_log import EventLog
from tapora_program import ProgramTestCase, artifacts_dir, probe_path

# Far from the centred window, so that the clicks touch nothing of ours.
LEFT_SPOT = (120, 110)
RIGHT_SPOT = (160, 950)
VK = {"a": 0x41, "b": 0x42, "1": 0x31, "Shift_L": 0xA0, "Control_L": 0xA2}
LEFT_OUT = {"F10", "F11", "F12", "Alt_L", "Alt_R"}


def record_bytes(records):
    out = b"tpr" + b"r" + struct.pack("<I", len(records))
    for x, y, t, message in records:
        out += struct.pack("<iiIIiI", x, y, t, message, 0, 1)
    return out


def expected_records(events, start_ms, f10_ms):
    """What the recorder keeps of the probe's events after start_ms and before the F10 press."""
    records = []
    alt_down = False
    for e in events:
        if e.server_ms < start_ms or e.server_ms >= f10_ms:
            continue
        if e.kind in ("bpress", "brelease"):
            message = {("bpress", "1"): 513, ("brelease", "1"): 514,
                       ("bpress", "3"): 516, ("brelease", "3"): 517}[(e.kind, e.detail)]
            records.append((e.x, e.y, e.server_ms, message))
            continue
        if e.detail.startswith("Alt"):
            alt_down = e.kind == "kpress"
        if e.detail in LEFT_OUT or alt_down:
            continue
        records.append((VK[e.detail], 0, e.server_ms, 256 if e.kind == "kpress" else 257))
    first = records[0][2]
    return [(x, y, t - first, m) for x, y, t, m in records]


class RecordingTest(ProgramTestCase):
    def test_clicks_and_keys_ended_with_f10_are_written_with_their_server_timing(self):
        prog = self.start_program()
        folder = tempfile.mkdtemp(prefix="tapora-rec-")
        path = os.path.join(folder, "recording.tpr")
        prog.button("찾아보기").click()
        program_dialogs.choose_file(prog, path)
        self.wait_until(lambda: prog.edit("파일 경로").text() == path, 5, "the path shown")

        log = EventLog(probe_path(), f"{artifacts_dir()}/{self.id().rsplit('.', 1)[-1]}.events")
        self.addCleanup(log.stop)
        record = prog.button("레코딩 시작")
        record_at = record.center()
        record.click()
        status = prog.label("레코딩 수")
        self.wait_until(lambda: status.text() == "레코딩 중...", 5, "recording under way")

        x_client.click_at(*LEFT_SPOT)
        x_client.click_at(*RIGHT_SPOT, button=3)
        x_client.key("a")
        x_client.key("shift+1")
        x_client.key("alt+b")  # under Alt: left out
        x_client.key("F11", "F12")
        x_client.key("ctrl+b")
        x_client.key("F10")
        box = program_dialogs.wait_message_box(prog)
        self.assertEqual(box.text.strip(), "Recording Stopped")
        box.press()
        self.wait_until(lambda: status.text().endswith(" 개"), 5, "the count shown")
        events = log.stop()

        record_release = [e for e in events if e.kind == "brelease" and (e.x, e.y) == record_at][0]
        f10 = [e for e in events if e.kind == "kpress" and e.detail == "F10"][0]
        expected = expected_records(events, record_release.server_ms + 1, f10.server_ms)
        # Two clicks, a, Shift+1 and Ctrl+b, and the release of b after xdotool let Alt go first.
        self.assertEqual(len(expected), 15)
        with open(path, "rb") as f:
            written = f.read()
        self.assertEqual(written, record_bytes(expected))
        self.assertEqual(status.text(), f"{len(expected)} 개")
        self.assertTrue(prog.control("레코딩 - A(반복 재생), C").checked)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, "readable by its owner only")
