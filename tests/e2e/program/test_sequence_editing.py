"""Editing a sequence in the real program: the entry dialog with a value it refuses, the moves, the
deletes and a pause, each change in the file at once; and the About box from the window's menu."""

import os
import shutil
import subprocess
import tempfile
import time

import x_client
from sequence_window import (ENTRY_DIALOG, LEFT, RIGHT, ProgramWindows, SequenceWindow, click, file_bytes, find,
                             read, record)
from tapora_program import ProgramTestCase, artifacts_dir, role_of, walk

ABOUT_BOX = "Tapora 정보"


class SequenceEditingTest(SequenceWindow, ProgramTestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tapora-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.prog = self.start_program()
        self.windows = ProgramWindows(self.prog)
        self.file = os.path.join(self.dir, "seq.tpr")

    def test_every_change_to_the_sequence_reaches_the_file_at_once(self):
        a, b, c = record(10, 20, 100), record(30, 40, 50, RIGHT, 0, 2), record(50, 60, 0, LEFT, 0, 3)
        self.load([a, b, c])

        # An edit in the dialog, with a value it refuses first.
        self.select_row(1)
        self.press("선택 수정")
        dialog = self.entry_dialog()
        self.assertEqual(find(dialog, "X 좌표", ("text", "entry")).text(), "30")
        self.assertEqual(find(dialog, "반복횟수", ("text", "entry")).text(), "2")
        self.assertTrue(find(dialog, "오른쪽 버튼", ("radio button",)).checked)
        self.type_into(dialog, "X 좌표", "")
        self.type_into(dialog, "Y 좌표", "45")
        self.type_into(dialog, "지연시간", "70")
        click(find(dialog, "수정", ("push button",)))
        self.assertIn("양의 정수를 입력하십시오.", self.answer("Tapora", "확인"))
        self.assertIsNotNone(self.windows.showing(ENTRY_DIALOG), "the dialog stays open")
        self.assertEqual(read(self.file), file_bytes(b"s", [a, b, c]))
        dialog = self.entry_dialog()
        self.type_into(dialog, "X 좌표", "35")
        click(find(dialog, "왼쪽 버튼", ("radio button",)))
        x_client.key("Return")  # Enter is 수정
        self.windows.wait_gone(ENTRY_DIALOG)
        b = record(35, 45, 70, LEFT, 0, 2)
        self.file_is([a, b, c], "the edit")
        self.assertEqual(self.selected_rows(), [], "no row selected after an edit")

        self.select_row(2)
        self.press("위로")
        self.file_is([a, c, b], "a move up")
        self.assertEqual(self.selected_rows(), [1], "the moved row stays selected")
        self.press("위로")
        self.file_is([c, a, b], "a second move up")
        self.press("아래로")
        self.file_is([a, c, b], "a move down")
        self.assertEqual(self.selected_rows(), [1])

        self.press("지연시간")
        pause = record(0, 0, 100, LEFT, 1, 1)
        self.file_is([a, c, b, pause], "a pause")

        self.select_row(0)
        self.press("선택 삭제")
        self.file_is([c, b, pause], "a delete")
        self.assertEqual(self.selected_rows(), [], "no row selected after a delete")
        self.press("선택 삭제")  # nothing is selected: nothing goes
        time.sleep(0.3)
        self.file_is([c, b, pause], "a second delete")

        self.press("모든 항목 삭제")
        self.assertEqual(self.answer("주의1!", "아니요(N)"), "파일의 모든 내용이 삭제 됩니다.")
        self.file_is([c, b, pause], "No to delete all")
        self.press("모든 항목 삭제")
        self.answer("주의1!", "예(Y)")
        self.file_is([], "delete all")
        self.assertIsNone(self.prog.proc.poll(), "the program still runs")

    def test_the_about_box_opens_from_the_window_menu_and_closes_with_enter_and_with_escape(self):
        start = self.prog.button("시작하기").extents()
        stop = self.prog.button("멈추기").extents()
        exit_ = self.prog.button("종료하기").extents()
        # A right click where no control is shown: between Stop and Exit.
        spot = ((stop[0] + stop[2] + exit_[0]) // 2, start[1] + start[3] // 2)
        for way, close_key in (("context menu", "Return"), ("Alt+Space", "Escape")):
            with self.subTest(way=way):
                self.focus_main()
                before = x_client.visible_windows(self.prog.proc.pid)
                if way == "context menu":
                    x_client.click_at(*spot, button=3)
                else:
                    x_client.key("alt+space")
                # Mapped after the toolkit made it the active popup, which takes every key from then
                # on. The menu is not on the accessibility bus.
                self.wait_until(lambda: any(x_client.override_redirect(w) for w in
                                            x_client.visible_windows(self.prog.proc.pid) - before),
                                5, "the window menu to open")
                # Its one entry comes after a separator.
                x_client.key("Down", "Return")
                about = self.windows.wait(ABOUT_BOX)
                labels = [a.name for a in walk(about) if role_of(a) == "label"]
                for text in ("Tapora", "2018 Tapora 제작진", "배포 사이트: 소스 저장소", "제작 사이트: 소스 저장소",
                             "본 프로그램은 일명 오토 마우스입니다."):
                    self.assertIn(text, labels)
                if way == "context menu":
                    shot = os.path.join(artifacts_dir(), "about-box.png")
                    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
                x_client.focus_window(x_client.find_window(f"^{ABOUT_BOX}$", self.prog.proc.pid, timeout=10))
                x_client.key(close_key)
                self.windows.wait_gone(ABOUT_BOX)
                self.assertIsNone(self.prog.proc.poll(), "the main window stays")
