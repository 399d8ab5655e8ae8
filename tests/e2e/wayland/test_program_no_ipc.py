"""The program on a wlroots compositor whose IPC it cannot reach ($SWAYSOCK and $I3SOCK taken away,
the session bus kept): still the native backend, with a line on stderr at every start and a box
once per user saying that there are no global hotkeys; Start and Stop work, a recording with a held
key plays with the repeat left as it is, and a killed program's held key and button are let go."""

import os
import signal
import time

from sway_desktop import wait_until
from sway_program import (KEY_DOWN, KEY_UP, LEFT_DOWN, LEFT_UP, SwayProgramTestCase, gone, press, program_env,
                          record)

NO_HOTKEYS_STDERR = ("Tapora: Wayland session: native input; no global hotkeys here (bind a key to "
                     "'tapora --toggle'); recording is not available")
NO_HOTKEYS_NOTICE = (
    "이 데스크톱에서는 Tapora가 전역 단축키를 등록할 수 없습니다.\n\n"
    "데스크톱의 키보드 설정에서 원하는 키에 'tapora --toggle' 명령을 연결하세요. 'tapora --start' 와 "
    "'tapora --stop' 도 쓸 수 있습니다.")
NOTICE_MARKER = os.path.join("tapora", "hotkeys-notice-shown")

VK_A, VK_B = 0x41, 0x42
SPOT = (150, 150)
STOP_GRACE_S = 0.1


def no_ipc_env(state_home, **extra):
    """The program's environment with no way to sway's IPC; the session bus of with-sway.sh --a11y
    stays, for the program's own control interface."""
    env = program_env(XDG_STATE_HOME=state_home, **extra)
    for var in ("SWAYSOCK", "I3SOCK"):
        env.pop(var, None)
    return env


def own_lines(prog):
    """The program's own stderr lines, without the toolkit's."""
    return [l for l in prog.stderr_lines() if l.startswith("Tapora:")]


def brief(events):
    return [(e.kind, e.detail) if e.kind.startswith("k") else (e.kind, e.detail, e.x, e.y) for e in events]


def released(events):
    """Whether every key and button pressed in events is up again by their end."""
    down = set()
    for e in events:
        if e.kind in ("kpress", "bpress"):
            down.add((e.kind[0], e.detail))
        elif e.kind in ("krelease", "brelease"):
            down.discard((e.kind[0], e.detail))
    return not down


class NoIpcTestCase(SwayProgramTestCase):
    """Each test has a state folder of its own, so that the once-per-user notice is due at its first
    start; start_without_ipc() answers it."""

    def setUp(self):
        super().setUp()
        self.state_home = os.path.join(self.workdir, "state")
        self.notices = []

    def start_without_ipc(self, variant="", notice_due=True, **extra_env):
        """The program without sway's IPC. With notice_due, its box must come before the window; its
        text goes into self.notices and it is answered with 확인."""
        def answer(prog):
            text, ok = prog.message_box(timeout=20)
            self.notices.append(text)
            press(ok)
        return self.start_program(variant, no_ipc_env(self.state_home, **extra_env),
                                  answer if notice_due else None)

    def ctrl_f2_reaches_the_probe(self):
        """Ctrl+F2 from the test's keyboard into the probe: no binding of the program takes it."""
        self.focus_probe()
        before = len(self.probe.input_events())
        self.hotkey("F2")
        got = self.probe.wait_input(before, None, "F2 reaching the probe",
                                    until=lambda evs: ("krelease", "F2") in brief(evs))
        return ("kpress", "F2") in brief(got)


class NoIpcTest(NoIpcTestCase):
    def test_it_runs_natively_and_says_once_that_there_are_no_hotkeys(self):
        prog = self.start_without_ipc("first")
        self.assertEqual(self.notices, [NO_HOTKEYS_NOTICE])
        # The window came up in sway's tree with app_id "org.tapora.Tapora": a native Wayland client.
        self.assertEqual(own_lines(prog), [NO_HOTKEYS_STDERR])
        self.assertTrue(os.path.isfile(os.path.join(self.state_home, NOTICE_MARKER)))
        self.assertTrue(self.ctrl_f2_reaches_the_probe(), "Ctrl+F2 taken by a binding")
        self.assertTrue(prog.button("시작하기").enabled, "a run started without a hotkey")
        self.end_program(prog)

        again = self.start_without_ipc("second", notice_due=False)
        time.sleep(0.3)
        self.assertIsNone(next(again.windows_named("Tapora"), None), "the notice a second time")
        self.assertEqual(own_lines(again), [NO_HOTKEYS_STDERR])
        self.assertEqual(sorted(os.listdir(os.path.join(self.state_home, "tapora"))), ["hotkeys-notice-shown"])

    def test_start_clicks_until_stop_and_nothing_stays_held(self):
        prog = self.start_without_ipc()
        prog.set_interval(0, 10)
        self.injector.move(*SPOT)
        before = len(self.probe.input_events())
        press(prog.button("시작하기"))
        self.probe.wait_input(before, 6, "3 clicks")
        press(prog.button("멈추기"))
        # From when the window shows the run stopped: an accessible press clicks 100 ms after it returns.
        wait_until(lambda: not prog.running(), 5, "the run stopped")
        stopped = time.monotonic()
        time.sleep(0.3)
        got = self.probe.input_events()[before:]
        self.assertEqual(set(brief(got)), {("bpress", "1", *SPOT), ("brelease", "1", *SPOT)})
        self.assertEqual([e.kind for e in got], ["bpress", "brelease"] * (len(got) // 2), "each press released")
        self.assertEqual([e for e in got if e.mono > stopped + STOP_GRACE_S], [], "nothing after Stop")

    def test_a_recording_with_a_held_key_plays_with_the_repeat_left_alone(self):
        recording = [(340, 220, 0, LEFT_DOWN), (340, 220, 30, LEFT_UP),
                     (VK_B, 0, 100, KEY_DOWN), (VK_B, 0, 1300, KEY_UP),  # held well past the repeat delay
                     (VK_A, 0, 1350, KEY_DOWN), (VK_A, 0, 1380, KEY_UP)]
        prog = self.start_without_ipc()
        self.load_recording(prog, "rec.tpr", [record(*r) for r in recording])
        self.untick_repeat(prog)
        self.focus_probe()
        old_repeat = self.probe.repeat_info()
        self.assertIsNotNone(old_repeat)
        before = len(self.probe.events())

        press(prog.button("시작하기"))
        wait_until(lambda: prog.button("시작하기").enabled and
                   ("krelease", "a") in brief(self.probe.events()[before:]), 10, "the replay's end")
        time.sleep(0.3)
        events = self.probe.events()[before:]
        got = brief([e for e in events if e.kind in ("bpress", "brelease", "kpress", "krelease")])
        # The probe repeats b itself, as every client does at the rate it was given.
        self.assertGreater(got.count(("kpress", "b")), 1, got)
        self.assertEqual([e for i, e in enumerate(got) if i == 0 or e != got[i - 1]],
                         [("bpress", "1", 340, 220), ("brelease", "1", 340, 220),
                          ("kpress", "b"), ("krelease", "b"), ("kpress", "a"), ("krelease", "a")])
        self.assertEqual([e for e in events if e.kind == "repeat" and (int(e.detail), e.x) != old_repeat], [],
                         "the repeat rate changed")
        self.assertEqual(own_lines(prog), [NO_HOTKEYS_STDERR], "nothing said about the repeat")
        # Nothing of ours changed in the compositor, so no record of changes was kept.
        self.assertFalse(os.path.exists(os.path.join(os.environ["XDG_RUNTIME_DIR"], "tapora",
                                                     f"wayland-{prog.proc.pid}")))


class NoIpcGuardianTest(NoIpcTestCase):
    # The key and the button go down at once and would come up only after 60 s.
    HELD = [record(VK_A, 0, 0, KEY_DOWN), record(300, 500, 10, LEFT_DOWN), record(300, 500, 60000, LEFT_UP),
            record(VK_A, 0, 60000, KEY_UP)]

    def start_held_replay(self, prog):
        self.load_recording(prog, "held.tpr", self.HELD)
        self.focus_probe()
        before = len(self.probe.events())
        press(prog.button("시작하기"))
        self.probe.wait_for(lambda evs: [e for e in brief(evs[before:]) if e[0] in ("kpress", "bpress")] ==
                            [("kpress", "a"), ("bpress", "1", 300, 500)], 5, "a and the button down")
        return before

    def test_a_killed_program_lets_go_of_its_key_and_button(self):
        # (case, whether the guardian dies with the program: then the next start lets go)
        for case, guardian_killed in (("guardian", False), ("next start", True)):
            with self.subTest(case=case):
                prog = self.start_without_ipc(case, notice_due=not self.notices)
                guardian = wait_until(prog.guardian, 5, "the guardian process")
                held = os.path.join(os.environ["XDG_RUNTIME_DIR"], "tapora", f"held-wayland-{prog.proc.pid}")
                before = self.start_held_replay(prog)
                if guardian_killed:
                    os.kill(guardian, signal.SIGKILL)
                prog.proc.send_signal(signal.SIGKILL)
                prog.wait_exit(5)
                wait_until(lambda: gone(guardian), 10, "the guardian's end")
                if guardian_killed:
                    self.assertTrue(os.path.exists(held), "the record of what was held left behind")
                    self.end_program(prog)
                    prog = self.start_without_ipc(f"{case}-again", notice_due=False)
                self.probe.wait_for(lambda evs: ("brelease", "1", 300, 500) in brief(evs[before:]), 10,
                                    "the button let go")
                wait_until(lambda: not os.path.exists(held), 5, "the record of what was held removed")
                time.sleep(0.2)
                got = [e for e in self.probe.events()[before:] if e.kind in ("kpress", "krelease", "bpress", "brelease")]
                self.assertTrue(released(got), brief(got))
                self.assertEqual(brief(got).count(("brelease", "1", 300, 500)), 1, "released once")
                self.end_program(prog)


if __name__ == "__main__":
    import unittest
    unittest.main()
