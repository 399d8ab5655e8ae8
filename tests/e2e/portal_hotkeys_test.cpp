// The portal backend's hotkeys against a real KWin, its portal and kglobalaccel: the test's "user"
// presses keys through devices of its own (portal_fixture.h), with a probe window focused. Run
// under tools/with-kwin.sh.
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/backend_table.h"
#include "platform/events.h"
#include "platform/hotkeys.h"
#include "platform/portal/portal_backend.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_hotkeys.h"
#include "portal_fixture.h"
#include "portal_loop_sink.h"

namespace {

using platform::portal::PortalBus;
using tapora::e2e::LoopSink;
using platform::portal::PortalHotKeys;
using portal_e2e::TestUser;

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kCapsLock = 0xffe5;
constexpr UINT kF2 = 0x71;
constexpr UINT kF7 = 0x76;
constexpr UINT kF8 = 0x77;
constexpr UINT kF9 = 0x78;

std::uint32_t FKeysym(UINT vk) { return 0xffbe + (vk - 0x70); }

class PortalHotKeysTest : public portal_e2e::PortalTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProbes(1));
    ASSERT_NO_FATAL_FAILURE(OpenOrFail());
    backend().AttachEventSink(&sink_);
    ASSERT_TRUE(backend().GlobalHotKeysAvailable());
    std::string why;
    userBus_ = PortalBus::Open(&why);
    ASSERT_TRUE(userBus_) << why;
    user_ = TestUser::Connect(&why);
    ASSERT_TRUE(user_) << why;
  }
  void TearDown() override {
    user_.reset();
    PortalTest::TearDown();
  }

  // The user presses Ctrl+key (and holds it for holdMs) and lets go; then the loop runs a while.
  void PressCtrl(UINT vk, int holdMs = 30) {
    ASSERT_TRUE(user_->Key(kControlL, true, nullptr));
    ASSERT_TRUE(user_->Key(FKeysym(vk), true, nullptr));
    sink_.Run(std::chrono::milliseconds(holdMs));
    ASSERT_TRUE(user_->Key(FKeysym(vk), false, nullptr));
    ASSERT_TRUE(user_->Key(kControlL, false, nullptr));
    sink_.Run(std::chrono::milliseconds(200));
  }
  std::vector<int> TakeHits() { return std::exchange(sink_.hits, {}); }

  LoopSink sink_;
  std::unique_ptr<PortalBus> userBus_;  // for kglobalaccel
  std::unique_ptr<TestUser> user_;
};

TEST_F(PortalHotKeysTest, AFreeKeyFiresOncePerPressAndWithLocksLit) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF7));
  struct Case {
    const char* name;
    int holdMs;
    std::uint32_t lock;  // lit around the press; 0 for none
  };
  const Case cases[] = {{"a tap", 30, 0},
                        {"held a second", 1000, 0},
                        {"with Num Lock lit", 30, kNumLock},
                        {"with Caps Lock lit", 30, kCapsLock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.lock != 0) {
      ASSERT_TRUE(user_->Type(c.lock));
    }
    PressCtrl(kF7, c.holdMs);
    if (c.lock != 0) {
      ASSERT_TRUE(user_->Type(c.lock));
    }
    EXPECT_EQ(TakeHits(), std::vector<int>{1});
  }
  EXPECT_FALSE(backend().AnyKeyDown());
}

// KWin keeps Ctrl+F2 ("Switch to Desktop 2"): the portal would report it bound and never fire it.
TEST_F(PortalHotKeysTest, AKeyTheDesktopHoldsIsRefused) {
  EXPECT_FALSE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF2));
}

TEST_F(PortalHotKeysTest, AChangedKeyWorksAndTheOldOneIsSilent) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF7));
  ASSERT_TRUE(backend().UnregisterHotKey(nullptr, 1));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF9));
  PressCtrl(kF7);
  EXPECT_EQ(TakeHits(), std::vector<int>{});
  PressCtrl(kF9);
  EXPECT_EQ(TakeHits(), std::vector<int>{1});
}

// The start and the stop key at once, the second bound after the first, each with extras in turn:
// with the program's id registered, Plasma 6 keeps one component for all of them.
TEST_F(PortalHotKeysTest, EveryRegisteredKeyFires) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF7));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 2, MOD_CONTROL, kF9));
  for (const bool extras : {false, true}) {
    SCOPED_TRACE(extras ? "the second with extra modifiers" : "plain");
    ASSERT_TRUE(backend().AcceptExtraModifiers(nullptr, 2, extras));
    PressCtrl(kF7);
    EXPECT_EQ(TakeHits(), std::vector<int>{1});
    PressCtrl(kF9);
    EXPECT_EQ(TakeHits(), std::vector<int>{2});
  }
}

TEST_F(PortalHotKeysTest, AnotherClientsShortcutAndOurOwnInjectedKeysAreIgnored) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF7));
  std::string why;
  std::unique_ptr<PortalBus> otherBus = PortalBus::Open(&why);
  ASSERT_TRUE(otherBus) << why;
  PortalHotKeys other(*otherBus, nullptr);
  ASSERT_TRUE(other.Register(nullptr, 9, MOD_CONTROL, kF8));
  PressCtrl(kF8);
  otherBus->Dispatch();
  EXPECT_EQ(other.TakeHits().size(), 1u) << "the other client's shortcut did not fire";
  EXPECT_EQ(TakeHits(), std::vector<int>{});

  auto key = [](WORD vk, bool up) {
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  const INPUT ours[] = {key(0x11, false), key(static_cast<WORD>(kF7), false), key(static_cast<WORD>(kF7), true),
                        key(0x11, true)};
  // The replay's own press of the combination is held while the portal tells of it.
  ASSERT_EQ(backend().SendInput(2, ours, sizeof(INPUT)), 2u);
  sink_.Run(std::chrono::milliseconds(200));
  ASSERT_EQ(backend().SendInput(2, ours + 2, sizeof(INPUT)), 2u);
  sink_.Run(std::chrono::milliseconds(200));
  EXPECT_EQ(TakeHits(), std::vector<int>{});
}

TEST_F(PortalHotKeysTest, NothingOfOursStaysInKglobalaccel) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF7));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 2, MOD_CONTROL, kF9));
  ASSERT_TRUE(backend().AcceptExtraModifiers(nullptr, 2, true));
  CloseBackend();
  sd_bus_message* reply = userBus_->CallService("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
                                                "allComponents", nullptr);
  ASSERT_NE(reply, nullptr);
  std::vector<std::string> ours;
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "o"), 0);
  const char* path = nullptr;
  while (sd_bus_message_read(reply, "o", &path) > 0) {
    if (std::string(path).find("tapora") != std::string::npos) ours.push_back(path);
  }
  sd_bus_message_unref(reply);
  EXPECT_EQ(ours, std::vector<std::string>{});
}

}  // namespace
