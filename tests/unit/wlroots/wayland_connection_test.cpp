// What the Wayland backend says when there is no compositor to reach (no compositor needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/wlroots/wlroots_core.h"

namespace platform::wlroots {
namespace {

TEST(WaylandConnection, AnUnreachableDisplayIsNamed) {
  const char* saved = std::getenv("WAYLAND_DISPLAY");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("WAYLAND_DISPLAY", "/nonexistent/tapora-no-compositor", 1);
  std::string missing;
  EXPECT_FALSE(CompositorOffersInjection(&missing));
  EXPECT_EQ(missing, "cannot connect to Wayland display /nonexistent/tapora-no-compositor");
  // Qualified: INPUT and POINT would bring the global twins in too.
  INPUT click;
  click.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  EXPECT_EQ(wlroots::SendInput(1, &click, sizeof(INPUT)), 0u);
  POINT pt;
  EXPECT_FALSE(wlroots::GetCursorPos(&pt));
  EXPECT_EQ(wlroots::GetSystemMetrics(SM_CXSCREEN), 0);
  if (saved != nullptr) {
    setenv("WAYLAND_DISPLAY", restore.c_str(), 1);
  } else {
    unsetenv("WAYLAND_DISPLAY");
  }
}

}  // namespace
}  // namespace platform::wlroots
