// Dialog template 131: the setup notice.
#include "framework/resources.h"
#include "res/resource_ids.h"
#include "res/templates.h"

// No control here has an ID of its own: the buttons carry the standard OK and Cancel commands, 1
// and 2, and the labels share -1.
DialogTemplate SetupDialogTemplate() {
  using K = ControlKind;
  DialogTemplate t;
  t.id = IDD_SETUP;
  t.caption = "Tapora Setup";
  // The cancel button ends at 260 + 50 = 310, so a longer row of buttons needs a wider dialog to
  // keep the margin of 7.
  t.width = 317;
  t.height = 69;
  t.fontName = "MS Shell Dlg";
  t.fontPoints = 8;
  t.controls = {
      {1, K::PushButton, "확인", {206, 48, 50, 14}, kTabStop | kDefaultButton | kGroup},
      {IDCANCEL_ID, K::PushButton, "취소", {260, 48, 50, 14}, kTabStop},
      {-1, K::Label, "이 프로그램은 베타 버전으로 셋업을 지원하지 않습니다.", {31, 15, 162, 8}, kStyleNone},
      {-1, K::Label, "궁금한 점이 있으면 소스 저장소의 README 를 방문해주세요", {33, 33, 257, 8}, kStyleNone},
  };
  return t;
}
