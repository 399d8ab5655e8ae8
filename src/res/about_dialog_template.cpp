// Dialog template 100: the About box.
#include "framework/resources.h"
#include "res/resource_ids.h"
#include "res/templates.h"

// Builds a fresh template on each call, so a caller may change its copy freely.
DialogTemplate AboutDialogTemplate() {
  using K = ControlKind;
  DialogTemplate t;
  t.id = IDD_ABOUTBOX;
  t.caption = "Tapora 정보";
  t.width = 207;
  t.height = 159;
  t.fontName = "MS Shell Dlg";
  t.fontPoints = 9;
  // The push button is the one control with an id of its own, 1; the rest carry -1. Its box ends
  // at 150 + 50 = 200 and 138 + 14 = 152, which leaves a margin of 7 to the right and bottom
  // edges.
  t.controls = {
      {-1, K::Icon, "", {14, 14, 20, 20}, kStyleNone, {}, IDR_MAINFRAME},
      {-1, K::Label, "Tapora", {44, 14, 114, 8}, kStyleNone},
      {1, K::PushButton, "확인", {150, 138, 50, 14}, kTabStop | kDefaultButton | kGroup},
      {-1, K::Label, "2018 Tapora 제작진", {43, 26, 66, 8}, kStyleNone},
      {-1, K::Label, "본 프로그램은 일명 오토 마우스입니다.", {19, 46, 118, 8}, kStyleNone},
      {-1, K::Label, "", {19, 56, 98, 8}, kStyleNone},
      {-1, K::Label, "", {19, 66, 65, 8}, kStyleNone},
      {-1, K::Label, "즐겜.. 아니 편안한 테스트 환경 조성하세요.", {19, 76, 132, 8}, kStyleNone},
      {-1, K::Label, "게임 오토마우스 하려고 만든거 .. 맞아요 :)", {19, 86, 131, 8}, kStyleNone},
      {-1, K::Label, "배포 사이트: 소스 저장소", {19, 113, 116, 8}, kStyleNone},
      {-1, K::Label, "제작 사이트: 소스 저장소", {19, 122, 167, 8}, kStyleNone},
  };
  return t;
}
