// Dialog template 102: the main window. Template order is tab order.
#include "framework/resources.h"
#include "res/resource_ids.h"
#include "res/templates.h"

namespace {
// These sets hold the styles shared by controls of one kind; a control that needs more adds it in
// its own row, as the file path does with kDisabled.
constexpr UINT kButton = kTabStop;
// Horizontal scrolling lets an entry grow longer than its box, which matters for boxes as narrow
// as the 22 units of IDC_HUNDREDTHS.
constexpr UINT kEdit = kTabStop | kBorder | kAutoScrollH;
constexpr UINT kCombo = kTabStop | kVScroll;
// Has no tab stop of its own, unlike the other sets; kGroup is added in the row of the first radio
// button only.
constexpr UINT kRadio = kAutomatic;
using K = ControlKind;
}  // namespace

// Builds the window's description and nothing else: combo boxes without items here, such as
// IDC_PRESET and the two key lists, start out empty.
DialogTemplate MainDialogTemplate() {
  DialogTemplate t;
  t.id = IDD_TAPORA_DIALOG;
  t.caption = "Tapora v0.97";
  // Width and height leave a margin of 7 around the controls: IDCANCEL_ID ends at 373 + 42 = 415
  // of 422, and at 204 + 14 = 218 of 225.
  t.width = 422;
  t.height = 225;
  t.fontName = "MS Shell Dlg";
  t.fontPoints = 9;
  // Set for this window but not for the About box, which leaves both at their defaults.
  t.systemMenu = true;
  t.minimizeBox = true;
  // Moving a row moves the control in the tab order. By the usual dialog convention kGroup opens a
  // group that lasts until the next kGroup: the first radio button opens one, the three after it
  // join, and the group box behind them closes it, so the four modes exclude each other and a
  // control put between them would land in their group. Labels and group boxes that stay as they
  // are have the id -1. The last string names controls whose own text is empty or just "설정 안됨". A
  // label 8 high holds one line; the one with a line break is 16.
  t.controls = {
      {IDC_CLICK_MODE, K::RadioButton, "마우스 위치 클릭 - A", {19, 19, 68, 10}, kRadio | kGroup},
      {IDC_FIXED_MODE, K::RadioButton, "고정 위치 클릭 - A,B", {106, 19, 73, 10}, kRadio},
      {IDC_RECORD_MODE, K::RadioButton, "레코딩 - A(반복 재생), C", {19, 30, 115, 10}, kRadio},
      {IDC_SEQUENCE_MODE, K::RadioButton, "임의 클릭 - A(반복 재생), D", {106, 30, 89, 10}, kRadio},
      {-1, K::GroupBox, "마우스 클릭 위치 지정하기", {7, 7, 193, 63}, kGroup},
      {IDC_START, K::PushButton, "시작하기", {7, 204, 127, 14}, kButton},
      {IDCANCEL_ID, K::PushButton, "종료하기", {373, 204, 42, 14}, kButton},
      {IDC_SECONDS, K::Edit, "", {16, 97, 44, 14}, kEdit, {}, 0, "초"},
      {IDC_SPIN_SECONDS, K::UpDown, "", {59, 97, 10, 14}, kStyleNone, {}, 0, "초 조절"},
      {IDC_PRESET, K::ComboBox, "", {146, 97, 48, 69}, kCombo, {}, 0, "지정된 값"},
      {IDC_STOP, K::PushButton, "멈추기", {143, 204, 127, 14}, kButton},
      {IDC_HUNDREDTHS, K::Edit, "", {86, 97, 22, 14}, kEdit, {}, 0, "1/100 초"},
      {IDC_SPIN_HUNDREDTHS, K::UpDown, "", {108, 97, 10, 14}, kStyleNone, {}, 0, "1/100 초 조절"},
      {-1, K::GroupBox, "A - 실행 옵션 설정하기", {7, 74, 193, 40}, kStyleNone},
      {-1, K::Label, "초", {72, 97, 8, 8}, kStyleNone},
      {-1, K::Label, "1/100 초", {119, 97, 25, 8}, kStyleNone},
      {-1, K::GroupBox, "B - 고정된 위치 설정하기", {7, 119, 193, 32}, kStyleNone},
      {IDC_PICK_FIXED, K::BitmapButton, "", {20, 131, 17, 15}, kButton, {}, 0, "고정 위치 선택"},
      {-1, K::Label, "x:", {48, 130, 8, 8}, kStyleNone},
      {-1, K::Label, "y:", {48, 139, 8, 8}, kStyleNone},
      {IDC_FIXED_X, K::Label, "설정 안됨", {59, 130, 35, 8}, kStyleNone, {}, 0, "고정 위치 x"},
      {IDC_FIXED_Y, K::Label, "설정 안됨", {59, 139, 35, 8}, kStyleNone, {}, 0, "고정 위치 y"},
      {IDC_SETTINGS, K::PushButton, "환경 설정", {283, 204, 42, 14}, kButton | kHidden},
      {-1, K::Label, "Ctrl + ", {245, 21, 22, 8}, kStyleNone},
      {-1, K::Label, "Ctrl + ", {245, 36, 22, 8}, kStyleNone},
      {IDC_START_KEY, K::ComboBox, "", {265, 21, 36, 90}, kCombo, {}, 0, "시작키"},
      {IDC_STOP_KEY, K::ComboBox, "", {265, 36, 36, 99}, kCombo, {}, 0, "종료키"},
      {-1, K::Label, "시작키:", {221, 21, 23, 8}, kStyleNone},
      {-1, K::Label, "종료키:", {221, 36, 23, 8}, kStyleNone},
      {-1, K::GroupBox, "단축키 지정", {209, 7, 103, 50}, kStyleNone},
      {-1, K::Label, "지정된 값", {165, 86, 26, 8}, kStyleNone},
      {-1, K::Label, "버튼:", {333, 21, 14, 8}, kStyleNone},
      {-1, K::Label, "클릭:", {333, 36, 14, 8}, kStyleNone},
      {IDC_BUTTON, K::ComboBox, "", {358, 21, 48, 56}, kCombo, {"왼쪽", "오른쪽"}, 0, "버튼"},
      {IDC_CLICK_TYPE, K::ComboBox, "", {358, 36, 48, 52}, kCombo, {"싱글", "더블"}, 0, "클릭"},
      {-1, K::GroupBox, "클릭 방법 설정", {316, 7, 99, 50}, kStyleNone},
      {-1, K::GroupBox, "C - 레코딩 설정하기", {7, 158, 193, 43}, kStyleNone},
      {IDC_RECORD, K::BitmapButton, "", {20, 173, 17, 15}, kButton, {}, 0, "레코딩 시작"},
      {-1, K::Label, "레코딩 수:", {48, 170, 34, 8}, kStyleNone},
      {IDC_STATUS, K::Label, "설정 안됨", {82, 170, 58, 8}, kStyleNone, {}, 0, "레코딩 수"},
      {-1, K::Label, "레코딩 종료: F10", {146, 170, 50, 8}, kStyleNone},
      {IDC_FILE_PATH, K::Edit, "", {32, 47, 115, 14}, kEdit | kDisabled, {}, 0, "파일 경로"},
      {IDC_BROWSE, K::PushButton, "찾아보기", {159, 47, 35, 14}, kButton},
      {-1, K::Label, "소스 저장소\n에서 다운로드 가능합니다!", {98, 130, 76, 16}, kStyleNone},
      {-1, K::Label, "1/100 초", {151, 183, 25, 8}, kStyleNone},
      {IDC_REPEAT_GAP, K::Edit, "", {90, 181, 54, 14}, kEdit, {}, 0, "반복 시 간격"},
      {-1, K::Label, "반복 시 간격:", {48, 182, 36, 8}, kStyleNone},
      {-1, K::GroupBox, "D - 임의 작업 설정하기", {207, 67, 207, 134}, kStyleNone},
      {IDC_PICK_ENTRY, K::BitmapButton, "", {351, 82, 17, 15}, kButton, {}, 0, "항목 위치 선택"},
      {IDC_ENTRY_DELAY, K::Edit, "", {351, 99, 30, 14}, kEdit, {}, 0, "항목 지연시간"},
      {IDC_ENTRY_REPEAT, K::Edit, "", {374, 116, 33, 14}, kEdit, {}, 0, "항목 반복"},
      {-1, K::Label, "1/100 초", {382, 101, 25, 8}, kStyleNone},
      {-1, K::Label, "반복:", {351, 118, 14, 8}, kStyleNone},
      {IDC_ADD_DELAY, K::PushButton, "지연시간", {376, 82, 31, 14}, kButton},
      {IDC_EDIT_ENTRY, K::PushButton, "선택 수정", {375, 137, 32, 14}, kButton},
      {IDC_DELETE_ENTRY, K::PushButton, "선택 삭제", {375, 156, 32, 14}, kButton},
      {IDC_SEQUENCE_LIST, K::ListView, "", {216, 81, 130, 109}, kTabStop | kBorder | kSingleSel | kShowSelAlways, {}, 0, "임의 작업 목록"},
      {-1, K::Label, "C, D", {14, 51, 14, 8}, kStyleNone},
      {IDC_REPEAT, K::CheckBox, "반복 재생", {16, 85, 41, 10}, kTabStop | kAutomatic},
      {IDC_DELETE_ALL, K::PushButton, "모든 항목 삭제", {352, 175, 55, 14}, kButton},
      {IDC_MOVE_UP, K::PushButton, "위로", {352, 137, 22, 14}, kButton},
      {IDC_MOVE_DOWN, K::PushButton, "아래로", {352, 156, 22, 14}, kButton},
      {-1, K::Label, "0~99 까지 입력 가능", {84, 86, 61, 8}, kStyleNone},
  };
  return t;
}
