"""The main window as it maps: every template control present under its accessible name, at its
place, showing the start-up values, and a screenshot kept for people to look at."""

import collections
import os
import subprocess

from tapora_program import ProgramTestCase, artifacts_dir
from x_client import window_geometry

# Template 102, in tab order: accessible name, kind, rectangle in dialog units. The site label's
# (position 44) two lines are one name; the hidden settings button (23) may be left out.
BUTTON, RADIO, CHECK, EDIT, COMBO, UPDOWN, LABEL, GROUP, LIST = (
    "button", "radio", "check", "edit", "combo", "updown", "label", "group", "list")
SITE_LABEL = "소스 저장소 에서 다운로드 가능합니다!"
TEMPLATE = [
    ("마우스 위치 클릭 - A", RADIO, (19, 19, 68, 10)),
    ("고정 위치 클릭 - A,B", RADIO, (106, 19, 73, 10)),
    ("레코딩 - A(반복 재생), C", RADIO, (19, 30, 115, 10)),
    ("임의 클릭 - A(반복 재생), D", RADIO, (106, 30, 89, 10)),
    ("마우스 클릭 위치 지정하기", GROUP, (7, 7, 193, 63)),
    ("시작하기", BUTTON, (7, 204, 127, 14)),
    ("종료하기", BUTTON, (373, 204, 42, 14)),
    ("초", EDIT, (16, 97, 44, 14)),
    ("초 조절", UPDOWN, (59, 97, 10, 14)),
    ("지정된 값", COMBO, (146, 97, 48, 69)),
    ("멈추기", BUTTON, (143, 204, 127, 14)),
    ("1/100 초", EDIT, (86, 97, 22, 14)),
    ("1/100 초 조절", UPDOWN, (108, 97, 10, 14)),
    ("A - 실행 옵션 설정하기", GROUP, (7, 74, 193, 40)),
    ("초", LABEL, (72, 97, 8, 8)),
    ("1/100 초", LABEL, (119, 97, 25, 8)),
    ("B - 고정된 위치 설정하기", GROUP, (7, 119, 193, 32)),
    ("고정 위치 선택", BUTTON, (20, 131, 17, 15)),
    ("x:", LABEL, (48, 130, 8, 8)),
    ("y:", LABEL, (48, 139, 8, 8)),
    ("고정 위치 x", LABEL, (59, 130, 35, 8)),
    ("고정 위치 y", LABEL, (59, 139, 35, 8)),
    ("환경 설정", BUTTON, (283, 204, 42, 14)),
    ("Ctrl +", LABEL, (245, 21, 22, 8)),
    ("Ctrl +", LABEL, (245, 36, 22, 8)),
    ("시작키", COMBO, (265, 21, 36, 90)),
    ("종료키", COMBO, (265, 36, 36, 99)),
    ("시작키:", LABEL, (221, 21, 23, 8)),
    ("종료키:", LABEL, (221, 36, 23, 8)),
    ("단축키 지정", GROUP, (209, 7, 103, 50)),
    ("지정된 값", LABEL, (165, 86, 26, 8)),
    ("버튼:", LABEL, (333, 21, 14, 8)),
    ("클릭:", LABEL, (333, 36, 14, 8)),
    ("버튼", COMBO, (358, 21, 48, 56)),
    ("클릭", COMBO, (358, 36, 48, 52)),
    ("클릭 방법 설정", GROUP, (316, 7, 99, 50)),
    ("C - 레코딩 설정하기", GROUP, (7, 158, 193, 43)),
    ("레코딩 시작", BUTTON, (20, 173, 17, 15)),
    ("레코딩 수:", LABEL, (48, 170, 34, 8)),
    ("레코딩 수", LABEL, (82, 170, 58, 8)),
    ("레코딩 종료: F10", LABEL, (146, 170, 50, 8)),
    ("파일 경로", EDIT, (32, 47, 115, 14)),
    ("찾아보기", BUTTON, (159, 47, 35, 14)),
    (SITE_LABEL, LABEL, (98, 130, 76, 16)),
    ("1/100 초", LABEL, (151, 183, 25, 8)),
    ("반복 시 간격", EDIT, (90, 181, 54, 14)),
    ("반복 시 간격:", LABEL, (48, 182, 36, 8)),
    ("D - 임의 작업 설정하기", GROUP, (207, 67, 207, 134)),
    ("항목 위치 선택", BUTTON, (351, 82, 17, 15)),
    ("항목 지연시간", EDIT, (351, 99, 30, 14)),
    ("항목 반복", EDIT, (374, 116, 33, 14)),
    ("1/100 초", LABEL, (382, 101, 25, 8)),
    ("반복:", LABEL, (351, 118, 14, 8)),
    ("지연시간", BUTTON, (376, 82, 31, 14)),
    ("선택 수정", BUTTON, (375, 137, 32, 14)),
    ("선택 삭제", BUTTON, (375, 156, 32, 14)),
    ("임의 작업 목록", LIST, (216, 81, 130, 109)),
    ("C, D", LABEL, (14, 51, 14, 8)),
    ("반복 재생", CHECK, (16, 85, 41, 10)),
    ("모든 항목 삭제", BUTTON, (352, 175, 55, 14)),
    ("위로", BUTTON, (352, 137, 22, 14)),
    ("아래로", BUTTON, (352, 156, 22, 14)),
    ("0~99 까지 입력 가능", LABEL, (84, 86, 61, 8)),
]
HIDDEN = {"환경 설정"}

# AT-SPI roles for the kinds whose role is not a matter of taste.
ROLES = {BUTTON: {"push button"}, RADIO: {"radio button"}, CHECK: {"check box"},
         COMBO: {"combo box"}, EDIT: {"text", "entry"}, LABEL: {"label"}}


def short_name(name):
    """The name a control is listed under here."""
    return name.strip()


class MainWindowTest(ProgramTestCase):
    def setUp(self):
        self.prog = self.start_program()
        self.found = collections.defaultdict(list)
        for c in self.prog.all_controls():
            self.found[short_name(c.name)].append(c)

    def test_every_template_control_is_found_by_name_and_role(self):
        self.assertEqual(len(TEMPLATE), 63)
        wanted = collections.Counter(name for name, _, _ in TEMPLATE if name not in HIDDEN)
        for name, count in wanted.items():
            with self.subTest(name=name):
                self.assertGreaterEqual(len(self.found[name]), count, f"controls named {name!r}")
        for name, kind, _ in TEMPLATE:
            if kind not in ROLES or name in HIDDEN or not self.found[name]:
                continue
            with self.subTest(name=name, kind=kind):
                roles = {c.role for c in self.found[name]}
                self.assertTrue(roles & ROLES[kind], f"{name!r} has roles {roles}, wanted one of {ROLES[kind]}")
        for c in self.found.get("환경 설정", []):
            self.assertFalse(c.showing, "the settings button is hidden")

    def test_controls_sit_at_their_template_rectangles(self):
        # Dialog units to pixels: the scale follows from two controls far apart, every other
        # control must then land within rounding of its own rectangle.
        start = self.prog.button("시작하기").extents()
        exit_ = self.prog.button("종료하기").extents()
        top = self.prog.control("마우스 클릭 위치 지정하기").extents()
        sx = (exit_[0] - start[0]) / (373 - 7)
        sy = (start[1] - top[1]) / (204 - 7)
        ox, oy = start[0] - 7 * sx, start[1] - 204 * sy
        self.assertGreater(sx, 1.0)
        self.assertGreater(sy, 1.0)

        wx, wy, ww, wh = window_geometry(self.prog.window_id)
        self.assertAlmostEqual(wx, ox, delta=3, msg="client area starts where the template's origin maps")
        self.assertAlmostEqual(ww, 422 * sx, delta=3, msg="client width is 422 dialog units")
        self.assertAlmostEqual(wh, 225 * sy, delta=3, msg="client height is 225 dialog units")
        # No position in the template: the window opens centred on the 1920x1080 screen.
        self.assertAlmostEqual(wx + ww / 2, 960, delta=3)
        self.assertAlmostEqual(wy + wh / 2, 540, delta=3)

        unique = collections.Counter(name for name, _, _ in TEMPLATE)
        for name, kind, (x, y, w, h) in TEMPLATE:
            if unique[name] != 1 or name in HIDDEN:
                continue
            controls = self.found[name]
            if len(controls) != 1:
                continue  # reported by the name test
            with self.subTest(name=name):
                cx, cy, cw, ch = controls[0].extents()
                self.assertAlmostEqual(cx, ox + x * sx, delta=3, msg="x")
                self.assertAlmostEqual(cy, oy + y * sy, delta=3, msg="y")
                if kind in (RADIO, CHECK):
                    # Qt reports the clickable part (box and text), not the whole widget.
                    self.assertLessEqual(cw, w * sx + 3, "width")
                    continue
                self.assertAlmostEqual(cw, w * sx, delta=3, msg="width")
                if kind != COMBO:  # a combo's template height includes its open list
                    self.assertAlmostEqual(ch, h * sy, delta=3, msg="height")

    def test_start_up_values(self):
        p = self.prog
        one = lambda name, role=None: p.control(name, role)
        self.assertTrue(one("마우스 위치 클릭 - A").checked, "mode 0")
        for other in ("고정 위치 클릭 - A,B", "레코딩 - A(반복 재생), C", "임의 클릭 - A(반복 재생), D"):
            self.assertFalse(one(other).checked, other)
        self.assertTrue(one("반복 재생", "check box").checked)
        for edit, shown in [("초", "1"), ("1/100 초", "0"), ("반복 시 간격", "100"), ("항목 지연시간", "100"),
                            ("항목 반복", "1"), ("파일 경로", "")]:
            self.assertEqual(p.edit(edit).text(), shown, edit)
        self.assertFalse(p.edit("파일 경로").enabled, "the path is set by the program only")
        for combo, shown in [("지정된 값", ""), ("버튼", "왼쪽"), ("클릭", "싱글"), ("시작키", "F2"), ("종료키", "F3")]:
            self.assertEqual(p.combo(combo).text(), shown, combo)
        start, stop = p.button("시작하기"), p.button("멈추기")
        self.assertTrue(start.enabled)
        self.assertFalse(stop.enabled)
        self.assertTrue(start.focused, "the first tab stop, Start, has the focus")

    def test_value_labels_replace_the_template_text_at_start_up(self):
        # The template's "설정 안됨" is replaced by the first write. These labels are named apart
        # from what they show, so what they show has to reach assistive technology some other way.
        for name, shown in [("고정 위치 x", "0"), ("고정 위치 y", "0"), ("레코딩 수", "녹화 안됨")]:
            with self.subTest(label=name):
                self.assertEqual(self.prog.label(name).text(), shown,
                                 "the label's shown text is not readable through AT-SPI (name only)")

    def test_screenshot(self):
        path = os.path.join(artifacts_dir(), "main-window.png")
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["import", "-window", str(self.prog.window_id), path], check=True, timeout=30)
        _, _, w, h = window_geometry(self.prog.window_id)
        size = subprocess.run(["identify", "-format", "%w %h %k", path], check=True, capture_output=True,
                              text=True).stdout.split()
        self.assertEqual((int(size[0]), int(size[1])), (w, h))
        self.assertGreater(int(size[2]), 16, "a drawn window has more than a handful of colours")
