// The About box and the setup notice: their texts, how they close, and that they leave the main
// window as it was.
#include "dialogs/setup_dlg.h"
#include "support/main_window_test.h"

namespace {

// Every text of a dialog's template controls, in template order, as the person sees them.
std::vector<std::string> Texts(framework::sim::SimWindow& w) {
  std::vector<std::string> texts;
  for (const ControlState& c : w.Dialog().Controls()) texts.push_back(c.text);
  return texts;
}

TEST_F(MainWindowTest, TheAboutBoxShowsItsTextsAndClosesWithOkEnterEscapeAndTheCloseBox) {
  const std::vector<std::string> expected = {
      "", "Tapora", "확인", "2018 Tapora 제작진", "본 프로그램은 일명 오토 마우스입니다.", "", "",
      "즐겜.. 아니 편안한 테스트 환경 조성하세요.", "게임 오토마우스 하려고 만든거 .. 맞아요 :)", "배포 사이트: 소스 저장소",
      "제작 사이트: 소스 저장소"};
  const std::function<void(Window&)> ways[] = {[](Window& a) { a.Click(IDOK); },
                                               [](Window& a) { a.PressKey(VK_RETURN); },
                                               [](Window& a) { a.PressKey(VK_ESCAPE); },
                                               [](Window& a) { a.Close(); }};
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    w.Type(IDC_SECONDS, "7");
    dlg.m_nSeconds = 3;  // a read would take the edit's 7
    for (const auto& leave : ways) {
      windows().OnNextModal(IDD_ABOUTBOX, [&](Window& about) {
        EXPECT_EQ(about.Caption(), "Tapora 정보");
        EXPECT_EQ(Texts(about), expected);
        EXPECT_TRUE(about.Control(IDOK).tmpl->style & kDefaultButton);
        EXPECT_EQ(about.Dialog().Parent(), &dlg);
        leave(about);
        EXPECT_TRUE(about.Dialog().IsEnded());
      });
      w.SysCommand(IDM_ABOUTBOX);
    }
    EXPECT_EQ(dlg.m_nSeconds, 3u);
    EXPECT_EQ(w.Text(IDC_SECONDS), "7");
    EXPECT_FALSE(w.Dialog().IsEnded());
    EXPECT_EQ(BoxCount(), 0u);
  });
}

TEST_F(MainWindowTest, TheSetupNoticeReadsTheWindowFirstAndIsTheSameObjectEachTime) {
  RunMainWindow([&](CTaporaDlg& dlg, Window& w) {
    w.Type(IDC_SECONDS, "7");
    for (int button : {IDOK, IDCANCEL}) {
      windows().OnNextModal(IDD_SETUP, [&](Window& setup) {
        EXPECT_EQ(&setup.Dialog(), &g_setupDlg);
        EXPECT_EQ(setup.Caption(), "Tapora Setup");
        EXPECT_EQ(Texts(setup), (std::vector<std::string>{"확인", "취소",
                                                          "이 프로그램은 베타 버전으로 셋업을 지원하지 않습니다.",
                                                          "궁금한 점이 있으면 소스 저장소의 README 를 방문해주세요"}));
        setup.Click(button);
        EXPECT_TRUE(setup.Dialog().IsEnded());
      });
      // The button is hidden; its command still reaches the handler.
      EXPECT_FALSE(w.Click(IDC_SETTINGS));
      dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SETTINGS, BN_CLICKED), 0);
    }
    EXPECT_EQ(dlg.m_nSeconds, 7u);
  });
}

}  // namespace
