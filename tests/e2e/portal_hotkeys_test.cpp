// The portal backend's hotkeys against a real KWin, its portal and kglobalaccel, or gnome-shell 48
// and GNOME's portal: the test's "user" presses keys through devices of its own
// (portal_fixture.h), with a probe window focused, and on GNOME answers its "Add Keyboard
// Shortcuts" dialog. Run under tools/with-kwin.sh, or tools/with-mutter.sh --shell --a11y; both
// with the program's desktop file installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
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
using portal_e2e::ConsentUser;
using portal_e2e::OnGnome;
using portal_e2e::TestUser;
using namespace std::chrono_literals;

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kCapsLock = 0xffe5;
constexpr UINT kF2 = 0x71;
constexpr UINT kF3 = 0x72;
constexpr UINT kF4 = 0x73;
constexpr UINT kF5 = 0x74;
constexpr UINT kF7 = 0x76;
constexpr UINT kF8 = 0x77;
constexpr UINT kF9 = 0x78;

std::uint32_t FKeysym(UINT vk) { return 0xffbe + (vk - 0x70); }

// Whether GNOME keeps a key for hotkey id of ours (its settings, in the private dconf database).
bool GnomeStores(int id) {
  FILE* read = popen("dconf read /org/gnome/settings-daemon/global-shortcuts/org.tapora.Tapora/shortcuts", "r");
  if (read == nullptr) return false;
  std::string text;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, read) != nullptr) text += chunk;
  pclose(read);
  return text.find("'tapora_hotkey_" + std::to_string(id) + "_k0'") != std::string::npos;
}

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

  // Free keys: KWin holds Ctrl+F2 and Ctrl+F3, GNOME nothing of the program's defaults.
  static UINT FirstKey() { return OnGnome() ? kF2 : kF7; }
  static UINT SecondKey() { return OnGnome() ? kF3 : kF9; }

  // GNOME binds what was registered once the loop runs; where it stores no key for one of ids
  // yet, it asks, and the user answers (declining where told to).
  void Settle(std::initializer_list<int> ids, bool decline = false) {
    if (!OnGnome()) return;
    bool stored = true;
    for (const int id : ids) stored = stored && GnomeStores(id);
    std::unique_ptr<ConsentUser> user;
    if (!stored) user = std::make_unique<ConsentUser>(TAPORA_SHORTCUTS_USER, decline);
    sink_.Run(100ms);
    if (user) {
      ASSERT_TRUE(user->Answered()) << "GNOME showed no dialog for the new hotkeys";
    }
    // The answer, and the session's list after it.
    sink_.Run(500ms);
  }

  LoopSink sink_;
  std::unique_ptr<PortalBus> userBus_;  // for kglobalaccel
  std::unique_ptr<TestUser> user_;
};

// Held a second, the key is reported again and again (GNOME: 18 times) until it is let go.
TEST_F(PortalHotKeysTest, AFreeKeyFiresOncePerPressAndWithLocksLit) {
  const UINT vk = FirstKey();
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, vk));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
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
    PressCtrl(vk, c.holdMs);
    if (c.lock != 0) {
      ASSERT_TRUE(user_->Type(c.lock));
    }
    EXPECT_EQ(TakeHits(), std::vector<int>{1});
  }
  EXPECT_FALSE(backend().AnyKeyDown());
  EXPECT_EQ(sink_.bound.size(), 0u) << "GNOME's key is the window's: nothing to tell";
}

// KWin keeps Ctrl+F2 ("Switch to Desktop 2"): the portal would report it bound and never fire it.
TEST_F(PortalHotKeysTest, AKeyTheDesktopHoldsIsRefused) {
  if (OnGnome()) GTEST_SKIP() << "GNOME asks the user";
  EXPECT_FALSE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF2));
}

TEST_F(PortalHotKeysTest, AChangedKeyWorksAndTheOldOneIsSilent) {
  if (OnGnome()) GTEST_SKIP() << "GNOME keeps its key: AChangedKeyStaysGnomesAndTheWindowIsTold";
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
// On GNOME the second is a new id: a new session, whose bind brings the first back as it was.
TEST_F(PortalHotKeysTest, EveryRegisteredKeyFires) {
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, FirstKey()));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 2, MOD_CONTROL, SecondKey()));
  ASSERT_NO_FATAL_FAILURE(Settle({1, 2}));
  for (const bool extras : {false, true}) {
    SCOPED_TRACE(extras ? "the second with extra modifiers" : "plain");
    ASSERT_TRUE(backend().AcceptExtraModifiers(nullptr, 2, extras));
    PressCtrl(FirstKey());
    EXPECT_EQ(TakeHits(), std::vector<int>{1});
    PressCtrl(SecondKey());
    EXPECT_EQ(TakeHits(), std::vector<int>{2});
  }
}

TEST_F(PortalHotKeysTest, AnotherClientsShortcutAndOurOwnInjectedKeysAreIgnored) {
  const UINT hotkey = FirstKey();
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, hotkey));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  auto key = [](WORD vk, bool up) {
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  const INPUT ours[] = {key(0x11, false), key(static_cast<WORD>(hotkey), false), key(static_cast<WORD>(hotkey), true),
                        key(0x11, true)};
  // The replay's own press of the combination is held while the portal tells of it.
  ASSERT_EQ(backend().SendInput(2, ours, sizeof(INPUT)), 2u);
  sink_.Run(std::chrono::milliseconds(200));
  ASSERT_EQ(backend().SendInput(2, ours + 2, sizeof(INPUT)), 2u);
  sink_.Run(std::chrono::milliseconds(200));
  EXPECT_EQ(TakeHits(), std::vector<int>{});
  // The user's own press right after still counts.
  PressCtrl(hotkey);
  EXPECT_EQ(TakeHits(), std::vector<int>{1});

  // Last: on Plasma 6 another client of the program's id takes over its component. GNOME tells a
  // session's owner alone of its shortcuts.
  if (OnGnome()) return;
  std::string why;
  std::unique_ptr<PortalBus> otherBus = PortalBus::Open(&why);
  ASSERT_TRUE(otherBus) << why;
  PortalHotKeys other(*otherBus, nullptr);
  ASSERT_TRUE(other.Register(nullptr, 9, MOD_CONTROL, kF8));
  PressCtrl(kF8);
  otherBus->Dispatch();
  EXPECT_EQ(other.TakeHits().size(), 1u) << "the other client's shortcut did not fire";
  EXPECT_EQ(TakeHits(), std::vector<int>{});
}

TEST_F(PortalHotKeysTest, NothingOfOursStaysInKglobalaccel) {
  if (OnGnome()) GTEST_SKIP() << "no kglobalaccel on GNOME";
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

// GNOME keeps a hotkey's key under its id whatever the window asks later; the user changes it in
// GNOME's settings, and the window is told once of each difference.
TEST_F(PortalHotKeysTest, AChangedKeyStaysGnomesAndTheWindowIsTold) {
  if (!OnGnome()) GTEST_SKIP() << "KDE binds the new key";
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, FirstKey()));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  ASSERT_TRUE(backend().UnregisterHotKey(nullptr, 1));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF9));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  const std::vector<std::pair<int, std::string>> told = {{1, "Ctrl+F2"}};
  EXPECT_EQ(sink_.bound, told);
  PressCtrl(FirstKey());
  EXPECT_EQ(TakeHits(), std::vector<int>{1});
  PressCtrl(kF9);
  EXPECT_EQ(TakeHits(), std::vector<int>{});
  // Asked again for the same key: nothing new to tell.
  ASSERT_TRUE(backend().UnregisterHotKey(nullptr, 1));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF9));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  EXPECT_EQ(sink_.bound, told);
}

// A later start finds its keys without a dialog: no user answers here, and a bind left waiting
// for one would fire nothing.
TEST_F(PortalHotKeysTest, ALaterStartBindsWithNoDialog) {
  if (!OnGnome()) GTEST_SKIP() << "KDE asks nothing";
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, FirstKey()));
  ASSERT_NO_FATAL_FAILURE(Settle({1}));
  ASSERT_TRUE(GnomeStores(1));
  CloseBackend();
  ASSERT_NO_FATAL_FAILURE(OpenOrFail());
  backend().AttachEventSink(&sink_);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, FirstKey()));
  sink_.Run(300ms);
  PressCtrl(FirstKey());
  EXPECT_EQ(TakeHits(), std::vector<int>{1}) << "bound "
      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
      << " ms after the register";
  EXPECT_EQ(sink_.bound.size(), 0u);
}

// Declined, a hotkey is told as unbound and fires nothing; another key in the window asks again.
TEST_F(PortalHotKeysTest, ADeclinedKeyIsToldAndAskedForAgain) {
  if (!OnGnome()) GTEST_SKIP() << "KDE asks nothing";
  // An id of its own: GNOME asks only for ids it has not stored.
  constexpr int kId = 3;
  if (GnomeStores(kId)) GTEST_SKIP() << "GNOME already stores hotkey 3 (the suite ran before in this session)";
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, kId, MOD_CONTROL, kF4));
  ASSERT_NO_FATAL_FAILURE(Settle({kId}, true));
  const std::vector<std::pair<int, std::string>> unbound = {{kId, ""}};
  EXPECT_EQ(sink_.bound, unbound);
  PressCtrl(kF4);
  EXPECT_EQ(TakeHits(), std::vector<int>{});
  ASSERT_TRUE(backend().UnregisterHotKey(nullptr, kId));
  ASSERT_TRUE(backend().RegisterHotKey(nullptr, kId, MOD_CONTROL, kF5));
  ASSERT_NO_FATAL_FAILURE(Settle({kId}));
  EXPECT_EQ(sink_.bound, unbound) << "bound as asked: nothing more to tell";
  PressCtrl(kF5);
  EXPECT_EQ(TakeHits(), std::vector<int>{kId});
}

// Bare mutter 48 stores GNOME's shortcuts but grabs no key, and GNOME 43 has none: no hotkeys
// there. Run under tools/with-mutter.sh without --shell.
class PortalNoShellHotKeys : public portal_e2e::PortalTest {};

TEST_F(PortalNoShellHotKeys, HotKeysAreUnavailable) {
  ASSERT_NO_FATAL_FAILURE(StartProbes(1));
  ASSERT_NO_FATAL_FAILURE(OpenOrFail());
  EXPECT_FALSE(backend().GlobalHotKeysAvailable());
  EXPECT_FALSE(backend().RegisterHotKey(nullptr, 1, MOD_CONTROL, kF2));
}

}  // namespace
