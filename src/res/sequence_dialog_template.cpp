// Dialog template 133: the sequence entry dialog. Template order is tab order.
#include "framework/resources.h"
#include "res/resource_ids.h"
#include "res/templates.h"

// Builds a fresh description on each call. CSequenceDlg names this template by IDD_SEQUENCE and
// exchanges its values through the control IDs listed here, so an ID changed in one place must
// change in the other.
DialogTemplate SequenceDialogTemplate() {
  using K = ControlKind;
  constexpr UINT kEdit = kTabStop | kBorder | kAutoScrollH;
  DialogTemplate t;
  t.id = IDD_SEQUENCE;
  t.caption = "Sequence Dialog";
  // The size follows from the controls: the cancel button ends at 70 + 50 = 120 across and 100 +
  // 14 = 114 down, which leaves a margin of 7 on both sides.
  t.width = 127;
  t.height = 121;
  t.fontName = "MS Shell Dlg";
  t.fontPoints = 8;
  // Order matters beyond tabbing: kGroup on the left radio opens the button group and kGroup on
  // the push button after the right radio closes it, so the radio exchange counts just these two.
  // Labels share -1 because no code looks them up.
  t.controls = {
      {IDC_ENTRY_LEFT, K::RadioButton, "왼쪽 버튼", {7, 72, 47, 10}, kAutomatic | kGroup | kTabStop},
      {IDC_ENTRY_RIGHT, K::RadioButton, "오른쪽 버튼", {61, 72, 55, 10}, kAutomatic},
      {1, K::PushButton, "수정", {7, 100, 50, 14}, kTabStop | kDefaultButton | kGroup},
      {IDCANCEL_ID, K::PushButton, "취소", {70, 100, 50, 14}, kTabStop},
      {-1, K::Label, "Y 좌표:", {7, 22, 24, 8}, kStyleNone},
      {-1, K::Label, "X 좌표:", {7, 7, 24, 8}, kStyleNone},
      {IDC_ENTRY_X, K::Edit, "", {43, 7, 40, 14}, kEdit, {}, 0, "X 좌표"},
      {IDC_ENTRY_Y, K::Edit, "", {43, 22, 40, 14}, kEdit, {}, 0, "Y 좌표"},
      {-1, K::Label, "지연시간:", {7, 37, 33, 8}, kStyleNone},
      {IDC_ENTRY_WAIT, K::Edit, "", {43, 37, 40, 14}, kEdit, {}, 0, "지연시간"},
      {-1, K::Label, "반복횟수:", {7, 52, 33, 8}, kStyleNone},
      {IDC_ENTRY_CLICKS, K::Edit, "", {43, 52, 40, 14}, kEdit, {}, 0, "반복횟수"},
      {-1, K::Label, "1 / 100 초", {88, 38, 33, 8}, kStyleNone},
      {IDC_ENTRY_DELAY_ONLY, K::CheckBox, "지연시간만 추가", {7, 85, 69, 10}, kAutomatic | kTabStop},
  };
  return t;
}
