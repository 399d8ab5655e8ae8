// The application object: its title, and the command line answered before any window.
#include "app/tapora_app.h"
#include "support/sim_test.h"

namespace {

// Checks the application object's fixed title and that --version returns from AfxWinMain with its
// text on stdout and no message box. The title test changes the simulated application path, so the
// fixture puts it back after each test.
class TaporaAppTest : public SimTest {
 protected:
  void TearDown() override {
    windows().SetApplicationPath(path_);
    SimTest::TearDown();
  }
  // Read at construction, before a test body can change the path.
  const std::string path_ = windows().ApplicationPath();
};

TEST_F(TaporaAppTest, TitleIsTaporaWhateverTheExecutableIsCalled) {
  windows().SetApplicationPath("/usr/bin/tapora");
  CTaporaApp app;
  EXPECT_EQ(AfxGetAppTitle(), "Tapora");
  Answer(IDOK);
  AfxMessageBox("x");
  EXPECT_EQ(LastBox().caption, "Tapora");
}

TEST_F(TaporaAppTest, VersionIsAnsweredWithoutOpeningTheWindow) {
  CTaporaApp app;
  char name[] = "tapora";
  char version[] = "--version";
  char* argv[] = {name, version, nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(AfxWinMain(2, argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tapora 0.97\n");
  EXPECT_EQ(BoxCount(), 0u);
}

}  // namespace
