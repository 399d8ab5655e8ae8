// Hotkeys as sway bindings: what is sent to sway, what is refused, the presses and releases that come
// back, and the rebinding after sway's reload.
#include "platform/wlroots/sway_hotkey_set.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/hotkeys.h"
#include "platform/wlroots/sway_config.h"

namespace platform::wlroots {
namespace {

using Lines = std::vector<std::string>;

constexpr UINT kF2 = 0x71;
constexpr UINT kF3 = 0x72;
HWND const kWindow = reinterpret_cast<HWND>(0x10);
HWND const kOther = reinterpret_cast<HWND>(0x20);

class FakePort : public SwayCommandPort {
 public:
  std::string configText;
  bool configReadable = true;
  std::string refuseCommandsWith;  // commands starting with this fail
  std::optional<std::string> mode = "default";
  Lines sent;

  std::optional<std::string> BindingMode() override { return mode; }

  bool Run(const std::string& command, std::string* why) override {
    sent.push_back(command);
    if (!refuseCommandsWith.empty() && command.starts_with(refuseCommandsWith)) {
      if (why != nullptr) *why = "refused";
      return false;
    }
    return true;
  }
  std::optional<Lines> ConfigCommands(std::string* why) override {
    if (!configReadable) {
      if (why != nullptr) *why = "no answer";
      return std::nullopt;
    }
    struct NoFiles : ConfigFiles {
      std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
      Lines Glob(const std::string&) override { return {}; }
      std::string Identity(const std::string& path) override { return path; }
    } none;
    return ExpandConfig(configText, "/etc/sway/config", none, [](const std::string&) { return std::nullopt; }).commands;
  }
  Lines Take() { return std::exchange(sent, {}); }
};

IpcEvent Binding(const std::string& command) { return {IpcEvent::kBinding, command}; }
const IpcEvent kReload{IpcEvent::kReload, ""};

class SwayHotKeySetTest : public ::testing::Test {
 protected:
  FakePort port;
  SwayHotKeySet set{port, "tapora-77"};
};

TEST_F(SwayHotKeySetTest, BindsPressAndReleaseAndReportsThePress) {
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  EXPECT_EQ(port.Take(), (Lines{"bindsym --no-repeat Ctrl+F2 nop tapora-77-1", "bindsym --release Ctrl+F2 nop tapora-77-1-up"}));
  ASSERT_TRUE(set.Register(kWindow, 2, 0, kF3));
  EXPECT_EQ(port.Take(), (Lines{"bindsym --no-repeat F3 nop tapora-77-2", "bindsym --release F3 nop tapora-77-2-up"}));

  EXPECT_FALSE(set.KeyHeld(kF2));
  const std::optional<HotKeyHit> hit = set.OnEvent(Binding("nop tapora-77-1"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->hwnd, kWindow);
  EXPECT_EQ(hit->id, 1);
  EXPECT_EQ(hit->modifiers, MOD_CONTROL);
  EXPECT_EQ(hit->vk, kF2);
  EXPECT_TRUE(set.KeyHeld(kF2));
  EXPECT_FALSE(set.KeyHeld(kF3));
  EXPECT_EQ(set.OnEvent(Binding("nop tapora-77-1-up")), std::nullopt);
  EXPECT_FALSE(set.KeyHeld(kF2));

  // Other bindings, another instance's, and other events are not ours.
  for (const char* command : {"nop tapora-78-1", "nop tapora-77-10", "exec foot", "nop tapora-77-"}) {
    EXPECT_EQ(set.OnEvent(Binding(command)), std::nullopt) << command;
  }
  EXPECT_EQ(set.OnEvent({IpcEvent::kOther, "nop tapora-77-2"}), std::nullopt);
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(SwayHotKeySetTest, RefusesWithoutTouchingSway) {
  port.configText =
      "set $mod Ctrl\n"
      "bindsym $mod+f3 exec foot\n"
      "bindsym --release Mod4+Shift+F2 nop x\n"
      "mode resize bindsym Mod1+F2 nop y\n";
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  port.Take();
  struct Case {
    const char* name;
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
  } const cases[] = {
      {"the configuration binds it ($mod, other case)", kWindow, 2, MOD_CONTROL, kF3},
      {"the configuration binds it on release", kWindow, 2, MOD_WIN | MOD_SHIFT, kF2},
      {"the window has the id already", kWindow, 1, MOD_ALT, kF3},
      {"registered already by another window", kOther, 1, MOD_CONTROL, kF2},
      {"no such key", kWindow, 2, MOD_CONTROL, 0x07},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(set.Register(c.hwnd, c.id, c.modifiers, c.vk)) << c.name;
    EXPECT_EQ(port.Take(), Lines{}) << c.name;
  }
  // Another mode's binding does not count; another window may use the same id.
  EXPECT_TRUE(set.Register(kOther, 1, MOD_ALT, kF2));

  port.configReadable = false;
  EXPECT_FALSE(set.Register(kWindow, 3, MOD_SHIFT, kF3));
  EXPECT_EQ(set.LastRefusal(), "sway's configuration cannot be read: no answer");
}

TEST_F(SwayHotKeySetTest, RefusalBySwayLeavesNothingBound) {
  port.refuseCommandsWith = "bindsym --no-repeat";
  EXPECT_FALSE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  EXPECT_EQ(port.Take(), Lines{"bindsym --no-repeat Ctrl+F2 nop tapora-77-1"});

  port.refuseCommandsWith = "bindsym --release";
  EXPECT_FALSE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  EXPECT_EQ(port.Take(), (Lines{"bindsym --no-repeat Ctrl+F2 nop tapora-77-2", "bindsym --release Ctrl+F2 nop tapora-77-2-up",
                                "unbindsym --no-repeat Ctrl+F2"}));
  EXPECT_TRUE(set.Empty());
  EXPECT_EQ(set.HeldBindings(), Lines{});
}

TEST_F(SwayHotKeySetTest, UnregisterAndDropGiveTheBindingsBack) {
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  ASSERT_TRUE(set.Register(kWindow, 2, MOD_CONTROL, kF3));
  ASSERT_TRUE(set.Register(kOther, 1, MOD_WIN, kF2));
  port.Take();
  EXPECT_EQ(set.HeldBindings(), (Lines{"--no-repeat Ctrl+F2", "--release Ctrl+F2", "--no-repeat Ctrl+F3",
                                       "--release Ctrl+F3", "--no-repeat Mod4+F2", "--release Mod4+F2"}));

  EXPECT_TRUE(set.Unregister(kWindow, 2));
  EXPECT_EQ(port.Take(), (Lines{"unbindsym --no-repeat Ctrl+F3", "unbindsym --release Ctrl+F3"}));
  EXPECT_FALSE(set.Unregister(kWindow, 2));
  EXPECT_EQ(set.OnEvent(Binding("nop tapora-77-2")), std::nullopt);

  set.DropWindow(kWindow);
  EXPECT_EQ(port.Take(), (Lines{"unbindsym --no-repeat Ctrl+F2", "unbindsym --release Ctrl+F2"}));
  EXPECT_FALSE(set.Empty());
  set.UnbindAll();
  EXPECT_EQ(port.Take(), (Lines{"unbindsym --no-repeat Mod4+F2", "unbindsym --release Mod4+F2"}));
  EXPECT_EQ(set.HeldBindings(), Lines{});
}

TEST_F(SwayHotKeySetTest, BindingsGoToTheDefaultModeFromAnyMode) {
  port.mode = "resize mode";
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  port.mode = std::nullopt;  // sway did not say: as it is
  ASSERT_TRUE(set.Register(kWindow, 2, MOD_CONTROL, kF3));
  port.mode = "resize";
  EXPECT_TRUE(set.Unregister(kWindow, 1));
  EXPECT_EQ(port.Take(), (Lines{"mode default; bindsym --no-repeat Ctrl+F2 nop tapora-77-1; mode \"resize mode\"",
                                "mode default; bindsym --release Ctrl+F2 nop tapora-77-1-up; mode \"resize mode\"",
                                "bindsym --no-repeat Ctrl+F3 nop tapora-77-2", "bindsym --release Ctrl+F3 nop tapora-77-2-up",
                                "mode default; unbindsym --no-repeat Ctrl+F2; mode resize",
                                "mode default; unbindsym --release Ctrl+F2; mode resize"}));
}

TEST_F(SwayHotKeySetTest, ExtraModifiersNeedNoBindings) {
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  port.Take();
  EXPECT_TRUE(set.AcceptExtraModifiers(kWindow, 1, true));
  EXPECT_TRUE(set.AcceptExtraModifiers(kWindow, 1, false));
  EXPECT_FALSE(set.AcceptExtraModifiers(kWindow, 2, true));
  EXPECT_EQ(port.Take(), Lines{});
}

TEST_F(SwayHotKeySetTest, ReloadBindsAgainButNotOverTheNewConfiguration) {
  ASSERT_TRUE(set.Register(kWindow, 1, MOD_CONTROL, kF2));
  ASSERT_TRUE(set.Register(kWindow, 2, MOD_CONTROL, kF3));
  set.OnEvent(Binding("nop tapora-77-1"));
  ASSERT_TRUE(set.KeyHeld(kF2));
  port.Take();

  // The user's edited configuration now binds Ctrl+F3.
  port.configText = "bindsym Control+F3 exec foot";
  EXPECT_EQ(set.OnEvent(kReload), std::nullopt);
  EXPECT_EQ(port.Take(), (Lines{"bindsym --no-repeat Ctrl+F2 nop tapora-77-1", "bindsym --release Ctrl+F2 nop tapora-77-1-up"}));
  EXPECT_FALSE(set.KeyHeld(kF2));  // the release went with the dropped binding
  EXPECT_TRUE(set.OnEvent(Binding("nop tapora-77-1")));
  EXPECT_EQ(set.OnEvent(Binding("nop tapora-77-2")), std::nullopt);
  EXPECT_EQ(set.HeldBindings(), (Lines{"--no-repeat Ctrl+F2", "--release Ctrl+F2"}));

  // The lost one stays registered, and giving it back leaves the user's binding alone.
  EXPECT_TRUE(set.Unregister(kWindow, 2));
  EXPECT_EQ(port.Take(), Lines{});

  // A configuration that cannot be read binds nothing again.
  port.configReadable = false;
  set.OnEvent(kReload);
  EXPECT_EQ(port.Take(), Lines{});
  EXPECT_EQ(set.HeldBindings(), Lines{});
}

}  // namespace
}  // namespace platform::wlroots
