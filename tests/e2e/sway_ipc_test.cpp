// sway's IPC against a real headless sway with the bindings of sway/ipc_test.config.in: hotkeys as
// bindings (pressed by wtype, a keyboard of its own), the user's bindings left alone, reload, the
// guardian's undo, key repeat commands and a compositor that stops answering.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/clock.h"
#include "platform/hotkeys.h"
#include "platform/wlroots/sway_hotkeys.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/sway_key_repeat.h"
#include "platform/wlroots/wlroots_guardian.h"

// The clock that the dispatch library gives the program; here the test's own.
DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

namespace platform::wlroots {
namespace {

constexpr UINT kF2 = 0x71;
constexpr UINT kF3 = 0x72;
constexpr UINT kF4 = 0x73;
HWND const kWindow = reinterpret_cast<HWND>(0x10);

struct Press {
  HWND hwnd;
  int id;
  UINT modifiers;
  UINT vk;
};

class LoopSink : public EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { watched[fd] = std::move(onReadable); }
  void UnwatchDescriptor(int fd) override { watched.erase(fd); }
  void CallSoon(std::function<void()> fn) override { soon.push_back(std::move(fn)); }
  void HotKey(HWND hWnd, int id, UINT modifiers, UINT vk, DWORD) override { presses.push_back({hWnd, id, modifiers, vk}); }

  // Runs the loop until done() or the deadline; done() is asked after every callback.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::vector<std::function<void()>> calls;
      calls.swap(soon);
      for (auto& fn : calls) fn();
      std::vector<pollfd> fds;
      for (const auto& [fd, fn] : watched) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (const pollfd& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && watched.contains(p.fd)) watched[p.fd]();
      }
    }
    return true;
  }

  std::map<int, std::function<void()>> watched;
  std::vector<std::function<void()>> soon;
  std::vector<Press> presses;
};

// wtype runs beside the loop, as a keyboard of its own.
class Keys {
 public:
  explicit Keys(std::string args) : thread_([args] { std::system(("wtype " + args).c_str()); }) {}
  ~Keys() { thread_.join(); }

 private:
  std::thread thread_;
};

std::unique_ptr<IpcConnection> Connect() {
  std::string why;
  auto conn = IpcConnection::OpenFromEnvironment(&why);
  EXPECT_TRUE(conn) << why;
  return conn;
}

// Every binding event that sway sends while fn runs, read on a subscription of the test's own.
std::vector<std::string> BindingsRunDuring(LoopSink& sink, const std::function<void()>& fn, std::size_t expected) {
  auto conn = Connect();
  std::string why;
  EXPECT_TRUE(conn->Subscribe({"binding"}, &why)) << why;
  std::vector<std::string> commands;
  fn();
  sink.PumpUntil([&] {
    std::vector<IpcMessage> events;
    conn->ReadEvents(&events, &why);
    for (const IpcMessage& m : events) commands.push_back(ParseIpcEvent(m).command);
    return commands.size() >= expected;
  });
  return commands;
}

// sway's keyboards now: the headless sway has none but the virtual ones, one for each wtype that
// runs (whose identifier sway 1.10 spells differently from 1.7).
int VirtualKeyboards() {
  std::string why;
  const std::optional<std::string> reply = Connect()->Request(100 /* GET_INPUTS */, {}, &why);
  if (!reply) return -1;
  int count = 0;
  for (const auto& input : nlohmann::json::parse(*reply)) count += input.value("type", "") == "keyboard";
  return count;
}

// Calls back every watched connection until none has anything left to read.
void Drain(LoopSink& sink) {
  for (;;) {
    std::vector<pollfd> fds;
    for (const auto& [fd, fn] : sink.watched) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 0) <= 0) return;
    for (const pollfd& p : fds) {
      if (p.revents != 0 && sink.watched.contains(p.fd)) sink.watched[p.fd]();
    }
  }
}

class SwayIpcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(SwayIpcAnswers(&why)) << why;
    const std::optional<std::string> config = Connect()->GetConfig(&why);
    ASSERT_TRUE(config && config->find("nop user-ctrl-f3") != std::string::npos)
        << "run under tools/with-sway.sh with SWAY_EXTRA_CONFIG=sway_ipc_test.config";
  }
  // The pieces as the backend's state holds them, with a guardian that is never started: this
  // process gives everything back itself.
  SwayIpcTest() { slot.Attach(&sink); }
  void TearDown() override { hotKeys.ReleaseAll(); }
  LoopSink sink;
  SinkSlot slot;
  WlrootsGuardian guardian;
  SwayHotKeys hotKeys{slot, guardian};
  SwayKeyRepeat keyRepeat{guardian};
};

TEST_F(SwayIpcTest, PressHoldAndReleaseOfAHotKey) {
  ASSERT_TRUE(hotKeys.Register(kWindow, 1, MOD_CONTROL, kF2));
  EXPECT_EQ(sink.watched.size(), 1u);
  {
    Keys keys("-M ctrl -P F2 -s 600 -p F2 -m ctrl");
    ASSERT_TRUE(sink.PumpUntil([&] { return !sink.presses.empty(); }));
    EXPECT_TRUE(hotKeys.KeyHeld(kF2));
    ASSERT_TRUE(sink.PumpUntil([&] { return !hotKeys.KeyHeld(kF2); }));
  }
  ASSERT_EQ(sink.presses.size(), 1u);  // held 600 ms, reported once
  EXPECT_EQ(sink.presses[0].hwnd, kWindow);
  EXPECT_EQ(sink.presses[0].id, 1);
  EXPECT_EQ(sink.presses[0].modifiers, MOD_CONTROL);
  EXPECT_EQ(sink.presses[0].vk, kF2);

  // A Shift held on another keyboard (the replay's) does not keep the hotkey from firing.
  EXPECT_TRUE(hotKeys.AcceptExtraModifiers(kWindow, 1, true));
  {
    Keys held("-M shift -s 1500 -m shift");
    ASSERT_TRUE(sink.PumpUntil([] { return VirtualKeyboards() == 1; }));
    Keys keys("-M ctrl -k F2 -m ctrl");
    EXPECT_TRUE(sink.PumpUntil([&] { return sink.presses.size() == 2; }));
  }

  EXPECT_TRUE(hotKeys.Unregister(kWindow, 1));
  EXPECT_TRUE(sink.watched.empty());
  std::string why;
  EXPECT_FALSE(Connect()->RunCommand("unbindsym --no-repeat Ctrl+F2", &why));
  EXPECT_NE(why.find("Could not find binding"), std::string::npos) << why;
}

TEST_F(SwayIpcTest, TheUsersBindingsAreNotTaken) {
  // Ctrl+F3 through $mod in the main file, Ctrl+F4 --release in an included file.
  EXPECT_FALSE(hotKeys.Register(kWindow, 1, MOD_CONTROL, kF3));
  EXPECT_FALSE(hotKeys.Register(kWindow, 2, MOD_CONTROL, kF4));
  ASSERT_TRUE(hotKeys.Register(kWindow, 3, MOD_CONTROL | MOD_SHIFT, kF2));
  const auto run = BindingsRunDuring(sink, [] { Keys("-M ctrl -k F3 -m ctrl -M ctrl -k F4 -m ctrl"); }, 2);
  EXPECT_EQ(run, (std::vector<std::string>{"nop user-ctrl-f3", "nop user-ctrl-f4"}));
  EXPECT_TRUE(sink.presses.empty());
}

TEST_F(SwayIpcTest, ReloadBindsAgain) {
  ASSERT_TRUE(hotKeys.Register(kWindow, 1, MOD_CONTROL, kF2));
  std::string why;
  ASSERT_TRUE(Connect()->RunCommand("reload", &why)) << why;
  // sway sends the reload's event before the command's reply: it is waiting to be read now, and
  // reading it binds again.
  Drain(sink);
  Keys keys("-M ctrl -k F2 -m ctrl");
  EXPECT_TRUE(sink.PumpUntil([&] { return sink.presses.size() == 1; }));
}

TEST_F(SwayIpcTest, BoundInTheDefaultModeFromAnother) {
  auto conn = Connect();
  std::string why;
  ASSERT_TRUE(conn->RunCommand("mode resize", &why)) << why;
  ASSERT_TRUE(hotKeys.Register(kWindow, 1, MOD_CONTROL, kF2));
  EXPECT_EQ(BindingModeName(conn->Request(kIpcGetBindingState, {}, &why).value_or(""), &why), "resize");
  ASSERT_TRUE(conn->RunCommand("mode default", &why)) << why;
  Keys keys("-M ctrl -k F2 -m ctrl");
  EXPECT_TRUE(sink.PumpUntil([&] { return sink.presses.size() == 1; }));
}

TEST_F(SwayIpcTest, AGuardianUnbindsWhatWasLeft) {
  ASSERT_TRUE(hotKeys.Register(kWindow, 1, MOD_CONTROL | MOD_SHIFT, kF4));
  const std::vector<std::string> held = hotKeys.HeldBindings();
  EXPECT_EQ(held, (std::vector<std::string>{"--no-repeat Ctrl+Shift+F4", "--release Ctrl+Shift+F4"}));
  // The user's Ctrl+F3 is in the list too, as a guardian might get it after a reload made it theirs.
  std::vector<std::string> list = held;
  list.push_back("--no-repeat Ctrl+F3");
  std::string why;
  ASSERT_TRUE(UnbindHotKeysAfterExit(list, &why)) << why;
  EXPECT_FALSE(Connect()->RunCommand("unbindsym --release Ctrl+Shift+F4", &why));
  const auto run = BindingsRunDuring(sink, [] { Keys("-M ctrl -k F3 -m ctrl"); }, 1);
  EXPECT_EQ(run, std::vector<std::string>{"nop user-ctrl-f3"});
}

TEST_F(SwayIpcTest, KeyRepeatOfVirtualKeyboards) {
  ASSERT_TRUE(keyRepeat.Suppress());
  EXPECT_EQ(keyRepeat.SuppressedRate(), 31);  // from the included file
  EXPECT_TRUE(keyRepeat.Suppress());
  keyRepeat.Restore();
  EXPECT_EQ(keyRepeat.SuppressedRate(), std::nullopt);
}

TEST_F(SwayIpcTest, AStoppedCompositorIsAnErrorNotAHang) {
  auto conn = Connect();
  const pid_t pid = conn->PeerPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  const bool ok = conn->RunCommand("nop", &why);
  const auto waited = std::chrono::steady_clock::now() - start;
  kill(pid, SIGCONT);
  EXPECT_FALSE(ok);
  EXPECT_EQ(why, "sway does not answer on its IPC socket (timed out)");
  EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
}  // namespace platform::wlroots
