// The marker of what the Wayland backend changed in the compositor: read back exactly, and never a
// way to smuggle a command into what the next start sends the compositor.
#include <gtest/gtest.h>

#include "platform/wlroots/wlroots_marker.h"

namespace {

using platform::wlroots::CompositorChanges;
using platform::wlroots::FormatCompositorMarker;
using platform::wlroots::ParseCompositorMarker;
using platform::wlroots::SafeBindingText;

TEST(CompositorMarkerTest, ReadsBackWhatItWrote) {
  CompositorChanges changes;
  changes.swaySocket = "/run/user/1000/sway-ipc.1000.42.sock";
  changes.pid = 4321;
  changes.bindings = {"--no-repeat Ctrl+F2", "--release Ctrl+F2", "--no-repeat Ctrl+Shift+F3"};
  changes.oldRepeatRate = 30;
  CompositorChanges read;
  ASSERT_TRUE(ParseCompositorMarker(FormatCompositorMarker(changes), &read));
  EXPECT_EQ(read.swaySocket, changes.swaySocket);
  EXPECT_EQ(read.pid, 4321);
  EXPECT_EQ(read.bindings, changes.bindings);
  EXPECT_EQ(read.oldRepeatRate, 30);

  changes.oldRepeatRate.reset();
  changes.bindings.clear();
  ASSERT_TRUE(ParseCompositorMarker(FormatCompositorMarker(changes), &read));
  EXPECT_TRUE(read.Empty());
}

TEST(CompositorMarkerTest, RefusesBindingTextsThatCouldCarryAnotherCommand) {
  for (const char* safe : {"Ctrl+F2", "--no-repeat Ctrl+F2", "--release --no-repeat Mod4+Shift+a"}) {
    EXPECT_TRUE(SafeBindingText(safe)) << safe;
  }
  for (const char* unsafe : {"", "Ctrl+F2; exec rm -rf ~", "Ctrl+F2, exec x", "Ctrl+F2 exec", "--to-code $(x) F2",
                             "Ctrl+F2\nexec x", "--x'y F2", "Ctrl+", "+F2", "Ctrl+F2 ; nop"}) {
    EXPECT_FALSE(SafeBindingText(unsafe)) << unsafe;
  }
  const std::string marker =
      "tapora wayland 1\nswaysock /run/s.sock\npid 7\nunbind Ctrl+F2; exec touch /tmp/owned\n";
  CompositorChanges read;
  EXPECT_FALSE(ParseCompositorMarker(marker, &read));
}

TEST(CompositorMarkerTest, RefusesWhatThisProgramDidNotWrite) {
  const char* cases[] = {
      "",
      "tapora key repeat 1\nswaysock /s\npid 7\n",       // another marker's kind
      "tapora wayland 1\npid 7\n",                       // no socket
      "tapora wayland 1\nswaysock relative.sock\npid 7\n",
      "tapora wayland 1\nswaysock /s\n",                 // no pid
      "tapora wayland 1\nswaysock /s\npid 0\n",
      "tapora wayland 1\nswaysock /s\npid -3\n",
      "tapora wayland 1\nswaysock /s\npid 7\nrepeat-rate x\n",
      "tapora wayland 1\nswaysock /s\npid 7\nrepeat-rate 99999\n",
      "tapora wayland 1\nswaysock /s\npid 7\ncolour blue\n",
  };
  for (const char* text : cases) {
    CompositorChanges read;
    EXPECT_FALSE(ParseCompositorMarker(text, &read)) << text;
  }
}

}  // namespace
