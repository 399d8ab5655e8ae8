// The portal backend against a real KWin and its desktop portal: clicks and keys, checked by a
// fullscreen window of another process. Run under tools/with-kwin.sh (one 1280x800 output).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/desktop/backend_table.h"
#include "platform/last_error.h"
#include "platform/portal/portal_backend.h"
#include "probe_process.h"

namespace {

using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

INPUT Mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  return in;
}

INPUT Key(WORD vk, bool up = false) {
  INPUT in;
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// 0..65535 across the primary output, as the program scales a pixel.
LONG Absolute(int pixel, int size) { return static_cast<LONG>((pixel * 65535 + (size - 1) / 2) / (size - 1)); }

class PortalInput : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TAPORA_BACKEND", "portal", 1);
    std::string why;
    ASSERT_TRUE(backend().Probe(&why)) << why;
    ASSERT_TRUE(backend().Open(&why)) << why;
    opened_ = true;
    ASSERT_TRUE(probe_.Start({"--fullscreen"}, &why)) << why;
  }
  void TearDown() override {
    if (opened_) backend().Close();
    probe_.Stop();
  }
  static const platform::desktop::BackendTable& backend() { return platform::portal::Backend(); }

  UINT Send(std::initializer_list<INPUT> packets) {
    return backend().SendInput(static_cast<UINT>(packets.size()), packets.begin(), sizeof(INPUT));
  }
  // The next button or key line; enter, leave and modifier lines are passed over.
  std::optional<ProbeEvent> NextInput() {
    for (;;) {
      std::optional<ProbeEvent> ev = probe_.NextEvent();
      if (!ev || ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") {
        return ev;
      }
    }
  }

  ProbeProcess probe_;
  bool opened_ = false;
};

TEST_F(PortalInput, TheScreenIsTheOutput) {
  EXPECT_EQ(backend().GetSystemMetrics(SM_CXSCREEN), kWidth);
  EXPECT_EQ(backend().GetSystemMetrics(SM_CYSCREEN), kHeight);
}

TEST_F(PortalInput, ClicksLandWhereAskedOnTheWholeOutput) {
  struct Case {
    int x;
    int y;
    DWORD down;
    DWORD up;
    int button;
  };
  const Case cases[] = {
      {0, 0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {kWidth - 1, kHeight - 1, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
      {640, 400, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 3},
      {17, 791, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(c.x, kWidth), Absolute(c.y, kHeight)),
                    Mouse(c.down), Mouse(c.up)}),
              3u);
    for (const char* kind : {"bpress", "brelease"}) {
      const std::optional<ProbeEvent> ev = NextInput();
      ASSERT_TRUE(ev) << "no " << kind;
      EXPECT_EQ(ev->kind, kind);
      EXPECT_EQ(ev->detail, std::to_string(c.button));
      EXPECT_EQ(ev->x, c.x);
      EXPECT_EQ(ev->y, c.y);
    }
  }
}

// A modifier the replay holds applies to what follows, and everything held is given back at Close.
TEST_F(PortalInput, HeldKeysApplyAndCloseReleasesThem) {
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(100, kWidth), Absolute(100, kHeight)),
                  Key(0x10), Key('A'), Key('A', true)}),
            4u);
  for (const auto& [kind, detail] : {std::pair{"kpress", "Shift_L"}, {"kpress", "A"}, {"krelease", "A"}}) {
    const std::optional<ProbeEvent> ev = NextInput();
    ASSERT_TRUE(ev) << "no " << kind << " " << detail;
    EXPECT_EQ(ev->kind, kind);
    EXPECT_EQ(ev->detail, detail);
  }
  EXPECT_EQ(backend().GetAsyncKeyState(0x10) & 0x8000, 0x8000);
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN)}), 1u);
  const std::optional<ProbeEvent> press = NextInput();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind, "bpress");
  EXPECT_TRUE(backend().AnyKeyDown());
  backend().Close();
  opened_ = false;
  std::optional<ProbeEvent> first = NextInput();
  std::optional<ProbeEvent> second = NextInput();
  ASSERT_TRUE(first && second) << "what Close gave back did not arrive";
  EXPECT_EQ(first->kind + " " + first->detail, "brelease 1");
  EXPECT_EQ(second->kind + " " + second->detail, "krelease Shift_L");
}

// Plasma's delay made endless for the replay: a key held a second gives no repeat, and the user's
// own delay, and the file's bytes, come back.
TEST_F(PortalInput, AKeyHeldDuringAReplayDoesNotRepeatAndTheUsersDelayComesBack) {
  const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kcminputrc";
  const std::string fixture = "[Keyboard]\nRepeatDelay=400\nRepeatRate=25\n";
  { std::ofstream(config, std::ios::binary) << fixture; }
  auto repeatLine = [&](const std::string& delay) {
    for (std::optional<ProbeEvent> ev = probe_.NextEvent(); ev; ev = probe_.NextEvent()) {
      if (ev->kind == "repeat" && std::to_string(ev->x) == delay) return true;
    }
    return false;
  };
  // KWin takes the fixture's delay when told of a change, as at the end of any replay.
  ASSERT_TRUE(backend().SuppressSyntheticKeyRepeat());
  backend().RestoreSyntheticKeyRepeat();
  ASSERT_TRUE(repeatLine("400")) << "KWin did not take the fixture's delay";

  ASSERT_TRUE(backend().SuppressSyntheticKeyRepeat());
  ASSERT_TRUE(repeatLine("2147483647")) << "the delay was not made endless";
  ASSERT_EQ(Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(100, kWidth), Absolute(100, kHeight)),
                  Key('A')}),
            2u);
  const std::optional<ProbeEvent> press = NextInput();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind + " " + press->detail, "kpress a");
  std::optional<ProbeEvent> during = probe_.NextEvent(std::chrono::milliseconds(1000));
  while (during && during->kind != "kpress") during = probe_.NextEvent(std::chrono::milliseconds(500));
  EXPECT_FALSE(during) << "the key repeated: " << during->kind << " " << during->detail;
  ASSERT_EQ(Send({Key('A', true)}), 1u);
  backend().RestoreSyntheticKeyRepeat();
  EXPECT_TRUE(repeatLine("400")) << "the user's delay did not come back";
  std::ifstream in(config, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), fixture);
}

TEST_F(PortalInput, AfterCloseNothingIsSent) {
  backend().Close();
  opened_ = false;
  SetLastError(0);
  EXPECT_EQ(Send({Mouse(MOUSEEVENTF_LEFTDOWN)}), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(NextInput());
}

// KWin 5.27 releases nothing a killed program's session held: the guardian's own session does.
TEST(PortalKill, WhatAKilledProgramHeldIsReleased) {
  ProbeProcess probe;
  std::string why;
  ASSERT_TRUE(probe.Start({"--fullscreen"}, &why)) << why;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    setenv("TAPORA_BACKEND", "portal", 1);
    const platform::desktop::BackendTable& backend = platform::portal::Backend();
    if (!backend.Probe(nullptr) || !backend.Open(nullptr)) _exit(2);
    const INPUT held[] = {Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(200, kWidth), Absolute(300, kHeight)),
                          Key(0x10), Key('A'), Mouse(MOUSEEVENTF_LEFTDOWN)};
    if (backend.SendInput(4, held, sizeof(INPUT)) != 4) _exit(3);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holding program did not start";
  close(ready[0]);
  auto next = [&] {
    for (;;) {
      std::optional<ProbeEvent> ev = probe.NextEvent();
      if (!ev || ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") {
        return ev ? ev->kind + " " + ev->detail : std::string("nothing");
      }
    }
  };
  EXPECT_EQ(next(), "kpress Shift_L");
  EXPECT_EQ(next(), "kpress A");
  EXPECT_EQ(next(), "bpress 1");
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(next(), "brelease 1");
  EXPECT_EQ(next(), "krelease A");
  EXPECT_EQ(next(), "krelease Shift_L");
  probe.Stop();
}

}  // namespace
