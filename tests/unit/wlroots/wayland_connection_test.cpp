// What the Wayland backend says when there is no compositor to reach, and what its table does when
// no state is open (no compositor needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/hotkeys.h"
#include "platform/last_error.h"
#include "platform/wlroots/wlroots_backend.h"
#include "platform/wlroots/wlroots_core.h"
#include "platform/wlroots/wlroots_desktop.h"

namespace platform::wlroots {
namespace {

TEST(WaylandConnection, AnUnreachableDisplayIsNamed) {
  const char* saved = std::getenv("WAYLAND_DISPLAY");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("WAYLAND_DISPLAY", "/nonexistent/tapora-no-compositor", 1);
  std::string missing;
  EXPECT_FALSE(CompositorOffersInjection(&missing));
  EXPECT_EQ(missing, "cannot connect to Wayland display /nonexistent/tapora-no-compositor");
  // The state, made without the table, so without a guardian.
  {
    WlrootsDesktop desktop(/*swayIpc=*/false);
    INPUT click;
    click.type = INPUT_MOUSE;
    click.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SetLastError(0);
    EXPECT_EQ(desktop.Core().SendInput(1, &click, sizeof(INPUT)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    POINT pt;
    EXPECT_FALSE(desktop.Core().GetCursorPos(&pt));
    EXPECT_EQ(desktop.Core().GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(desktop.Core().OurKeyboardHolds(0x10), 0);
  }
  if (saved != nullptr) {
    setenv("WAYLAND_DISPLAY", restore.c_str(), 1);
  } else {
    unsetenv("WAYLAND_DISPLAY");
  }
}

// Before Open (and after Close) there is no state: nothing may crash, and what can fail fails as its
// Win32 model does.
TEST(WaylandBackend, WithoutTheStateEveryCallFailsOrDoesNothing) {
  const desktop::BackendTable& backend = Backend();
  ASSERT_EQ(OpenedDesktop(), nullptr);
  HWND const window = reinterpret_cast<HWND>(0x10);
  INPUT click;
  click.type = INPUT_MOUSE;
  click.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  SetLastError(0);
  EXPECT_EQ(backend.SendInput(1, &click, sizeof(INPUT)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  POINT pt;
  SetLastError(0);
  EXPECT_FALSE(backend.GetCursorPos(&pt));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(backend.GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(backend.GetAsyncKeyState(0x10), 0);
  EXPECT_FALSE(backend.AnyKeyDown());
  EXPECT_FALSE(backend.GlobalHotKeysAvailable());
  EXPECT_STREQ(backend.DesktopName(), "");
  SetLastError(0);
  EXPECT_FALSE(backend.RegisterHotKey(window, 1, MOD_CONTROL, 0x71));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(backend.UnregisterHotKey(window, 1));
  EXPECT_FALSE(backend.AcceptExtraModifiers(window, 1, true));
  backend.DropWindowHotKeys(window);
  EXPECT_FALSE(backend.CapturePointer([](UINT, POINT) {}));
  backend.ReleasePointer();
  EXPECT_FALSE(backend.SuppressSyntheticKeyRepeat());
  backend.RestoreSyntheticKeyRepeat();
  backend.AttachEventSink(nullptr);
  backend.Close();
  EXPECT_EQ(OpenedDesktop(), nullptr);
}

}  // namespace
}  // namespace platform::wlroots
