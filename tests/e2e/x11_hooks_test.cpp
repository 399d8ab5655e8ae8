// The X11 backend's low-level hooks and pointer capture against a real X server (under
// tools/with-xvfb.sh), driven by XTest on a connection of the test's own and checked against the
// event probe, which sees the same events with their server time stamps.
// gtest first: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "monitor_layout.h"
#include "platform/capture.h"
#include "platform/hooks.h"
#include "platform/events.h"
#include "platform/x11/x11_backend.h"
#include "probe_process.h"

namespace {

using namespace std::chrono_literals;
using tapora::e2e::MonitorLayout;
using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;

// One record for both hooks, so that their common order is kept. The fields a hook does not fill
// are zero on both sides, which lets the whole struct be compared.
struct Hooked {
  int type;
  UINT message;
  DWORD vk;  // keys
  POINT pt;  // buttons
  DWORD time;
  bool operator==(const Hooked&) const = default;
};

// Global because the hook procedures are plain functions that get no pointer of the test's own.
std::vector<Hooked> g_hooked;
HHOOK g_mouse = nullptr;
HHOOK g_keyboard = nullptr;

// Copies what it needs during the call and passes the event on down the hook chain.
LRESULT RecordMouse(int nCode, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
  g_hooked.push_back({WH_MOUSE_LL, static_cast<UINT>(wParam), 0, m->pt, m->time});
  return CallNextHookEx(g_mouse, nCode, wParam, lParam);
}

LRESULT RecordKey(int nCode, WPARAM wParam, LPARAM lParam) {
  const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  g_hooked.push_back({WH_KEYBOARD_LL, static_cast<UINT>(wParam), k->vkCode, {}, k->time});
  return CallNextHookEx(g_keyboard, nCode, wParam, lParam);
}

// Expected records carry time 0, which matches what WithoutTimes returns once it has checked the
// real stamps.
Hooked Button(UINT message, POINT pt) { return {WH_MOUSE_LL, message, 0, pt, 0}; }
Hooked KeyEvent(UINT message, DWORD vk) { return {WH_KEYBOARD_LL, message, vk, {}, 0}; }

// The window thread's loop, played by the test: the descriptors the backend asked to be watched.
std::map<int, std::function<void()>> g_watched;
std::vector<std::function<void()>> g_soon;

class TestSink final : public platform::EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override { g_watched[fd] = std::move(onReadable); }
  void UnwatchDescriptor(int fd) override { g_watched.erase(fd); }
  void CallSoon(std::function<void()> fn) override { g_soon.push_back(std::move(fn)); }
  void HotKey(HWND, int, UINT, UINT, DWORD) override {}
};

// The backend opened through its table as the program opens it, and the test's loop attached.
::testing::AssertionResult OpenWithTestSink() {
  static TestSink sink;
  std::string why;
  if (!platform::x11::Backend().Probe(&why) || !platform::x11::Backend().Open(&why)) {
    return ::testing::AssertionFailure() << why;
  }
  platform::AttachEventSink(&sink);
  return ::testing::AssertionSuccess();
}

void RunSoon() {
  std::vector<std::function<void()>> soon;
  // Swapped out first, so a function that posts another one does not change the list being run;
  // the new one waits for the next call.
  soon.swap(g_soon);
  for (auto& fn : soon) fn();
}

// Plays the loop for the given span. It returns early when no descriptor is watched, since no
// event could arrive then, so a longer span does not slow down a test whose recording has stopped.
void Pump(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    RunSoon();
    std::vector<pollfd> fds;
    for (const auto& [fd, fn] : g_watched) fds.push_back({fd, POLLIN, 0});
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), 5) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      auto it = g_watched.find(p.fd);
      if (it != g_watched.end()) {
        // Copied because the handler may unwatch its own descriptor, which erases the stored
        // function while it is running.
        auto fn = it->second;
        fn();
      }
    }
  }
}

// Has a connection of its own, so the backend meets these events as it would another client's. The
// XSync in its methods means the server has processed the input when they return.
class Injector {
 public:
  Injector() : dpy_(XOpenDisplay(nullptr)) {}
  ~Injector() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Display* display() const { return dpy_; }
  void Key(KeySym sym, bool press) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), press, CurrentTime);
    XSync(dpy_, False);
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  // Moves first, so that press and release happen at the given point. Buttons are numbered as X
  // does: 1 left, 2 middle, 3 right.
  void ButtonAt(unsigned button, int x, int y) {
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
};

class HookedDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenWithTestSink());
    std::string why;
    ASSERT_TRUE(probe_.Start({}, &why)) << why;
    g_hooked.clear();
    g_mouse = SetWindowsHookExA(WH_MOUSE_LL, RecordMouse, nullptr, 0);
    ASSERT_NE(g_mouse, nullptr) << GetLastError();
    g_keyboard = SetWindowsHookExA(WH_KEYBOARD_LL, RecordKey, nullptr, 0);
    ASSERT_NE(g_keyboard, nullptr) << GetLastError();
    EXPECT_EQ(g_watched.size(), 1u) << "the recording's data connection is watched";
    RunSoon();
  }
  void TearDown() override {
    EXPECT_TRUE(UnhookWindowsHookEx(g_keyboard));
    EXPECT_TRUE(UnhookWindowsHookEx(g_mouse));
    EXPECT_TRUE(g_watched.empty()) << "no descriptor stays watched";
    probe_.Stop();
    platform::x11::Backend().Close();
  }

  // Every event the probe saw, in order: as many as the hooks got.
  std::vector<ProbeEvent> ProbeEvents(std::size_t count) {
    std::vector<ProbeEvent> out;
    while (out.size() < count) {
      std::optional<ProbeEvent> ev = probe_.NextEvent();
      // Ends early when the probe has no further event; the shorter list then fails the size check
      // in WithoutTimes.
      if (!ev) break;
      out.push_back(*ev);
    }
    return out;
  }

  // The hooked events without their times, after checking that the times are the server's.
  std::vector<Hooked> WithoutTimes() {
    const std::vector<ProbeEvent> seen = ProbeEvents(g_hooked.size());
    EXPECT_EQ(seen.size(), g_hooked.size());
    std::vector<Hooked> out;
    for (std::size_t i = 0; i < g_hooked.size(); ++i) {
      // Guards the index when the probe saw fewer events; the difference in size has already been
      // reported above.
      if (i < seen.size()) {
        EXPECT_EQ(g_hooked[i].time, seen[i].serverMs) << "event " << i;
      }
      Hooked h = g_hooked[i];
      h.time = 0;
      out.push_back(h);
    }
    return out;
  }

  ProbeProcess probe_;
  Injector inject_;
};

TEST_F(HookedDesktop, ButtonsAndKeysReachTheHooksWithTheServersTimeStamps) {
  inject_.ButtonAt(1, 100, 200);
  inject_.ButtonAt(3, 101, 201);
  inject_.ButtonAt(2, 102, 202);
  inject_.Tap(XK_a);
  // Shift is held around the 1 to show that the hook reports the key and not the character: 0x31
  // between the down and up of the left Shift, 0xA0.
  inject_.Key(XK_Shift_L, true);
  inject_.Tap(XK_1);
  inject_.Key(XK_Shift_L, false);
  inject_.Tap(XK_Super_L);
  inject_.Tap(XK_Control_R);
  // Nothing was read yet: ending the events hands over all of them.
  platform::StopHookEvents();
  EXPECT_TRUE(g_watched.empty()) << "a stopped recording is no longer watched";
  const std::vector<Hooked> expected = {
      Button(WM_LBUTTONDOWN, {100, 200}), Button(WM_LBUTTONUP, {100, 200}),
      Button(WM_RBUTTONDOWN, {101, 201}), Button(WM_RBUTTONUP, {101, 201}),
      Button(WM_MBUTTONDOWN, {102, 202}), Button(WM_MBUTTONUP, {102, 202}),
      KeyEvent(WM_KEYDOWN, 0x41),         KeyEvent(WM_KEYUP, 0x41),
      KeyEvent(WM_KEYDOWN, 0xA0),         KeyEvent(WM_KEYDOWN, 0x31),
      KeyEvent(WM_KEYUP, 0x31),           KeyEvent(WM_KEYUP, 0xA0),
      KeyEvent(WM_KEYDOWN, 0x5B),         KeyEvent(WM_KEYUP, 0x5B),
      KeyEvent(WM_KEYDOWN, 0xA3),         KeyEvent(WM_KEYUP, 0xA3),
  };
  EXPECT_EQ(WithoutTimes(), expected);
  // Nothing after the end.
  inject_.ButtonAt(1, 5, 5);
  Pump(100ms);
  EXPECT_EQ(g_hooked.size(), expected.size());
}

TEST_F(HookedDesktop, EventsArriveThroughTheWatchedDescriptor) {
  inject_.ButtonAt(1, 10, 10);
  // A quiet server may hold the data back; a round trip of another client lets it out.
  for (int i = 0; i < 200 && g_hooked.size() < 2; ++i) {
    XSync(inject_.display(), False);
    Pump(10ms);
  }
  EXPECT_EQ(WithoutTimes(), (std::vector<Hooked>{Button(WM_LBUTTONDOWN, {10, 10}), Button(WM_LBUTTONUP, {10, 10})}));
}

TEST_F(HookedDesktop, KeysUnderAltWithoutCtrlAreSystemKeys) {
  inject_.Key(XK_Alt_L, true);
  inject_.Tap(XK_d);
  inject_.Key(XK_Alt_L, false);
  // Ctrl and Alt together type ordinary keys; letting go of Ctrl first leaves Alt alone.
  inject_.Key(XK_Control_L, true);
  inject_.Key(XK_Alt_L, true);
  inject_.Tap(XK_d);
  inject_.Key(XK_Control_L, false);
  inject_.Key(XK_Alt_L, false);
  // F10 counts as a system key with no Alt held.
  inject_.Tap(XK_F10);
  platform::StopHookEvents();
  EXPECT_EQ(WithoutTimes(), (std::vector<Hooked>{
                                KeyEvent(WM_SYSKEYDOWN, 0xA4), KeyEvent(WM_SYSKEYDOWN, 0x44),
                                KeyEvent(WM_SYSKEYUP, 0x44), KeyEvent(WM_SYSKEYUP, 0xA4),
                                KeyEvent(WM_KEYDOWN, 0xA2), KeyEvent(WM_KEYDOWN, 0xA4),
                                KeyEvent(WM_KEYDOWN, 0x44), KeyEvent(WM_KEYUP, 0x44),
                                KeyEvent(WM_SYSKEYUP, 0xA2), KeyEvent(WM_SYSKEYUP, 0xA4),
                                KeyEvent(WM_SYSKEYDOWN, 0x79), KeyEvent(WM_SYSKEYUP, 0x79),
                            }));
}

TEST_F(HookedDesktop, AKeyHeldDownRepeatsItsKeyDownAndIsReleasedOnce) {
  inject_.Key(XK_a, true);
  std::this_thread::sleep_for(1500ms);  // past the server's auto-repeat delay
  inject_.Key(XK_a, false);
  platform::StopHookEvents();
  std::vector<Hooked> got = WithoutTimes();
  // At least two key downs and the final key up: with fewer there was no repeat.
  ASSERT_GE(got.size(), 3u) << "no repeat within 1.5 s";
  EXPECT_EQ(got.back(), KeyEvent(WM_KEYUP, 0x41));
  got.pop_back();
  for (const Hooked& h : got) EXPECT_EQ(h, KeyEvent(WM_KEYDOWN, 0x41));
}

TEST_F(HookedDesktop, LettersAreLettersOnAnyLayout) {
  ASSERT_EQ(std::system("setxkbmap -layout us,ru"), 0);
  Display* dpy = inject_.display();
  // Looked up before the group changes, so that the events below press the same physical key
  // whatever letter it types.
  const KeyCode a = XKeysymToKeycode(dpy, XK_a);
  XkbLockGroup(dpy, XkbUseCoreKbd, 1);  // Russian: the key types a Cyrillic letter
  XSync(dpy, False);
  XTestFakeKeyEvent(dpy, a, True, CurrentTime);
  XTestFakeKeyEvent(dpy, a, False, CurrentTime);
  XkbLockGroup(dpy, XkbUseCoreKbd, 0);
  XSync(dpy, False);
  platform::StopHookEvents();
  // The layout belongs to the server and would outlast this test, so it is put back before the
  // results are compared.
  std::system("setxkbmap -layout us");
  EXPECT_EQ(WithoutTimes(), (std::vector<Hooked>{KeyEvent(WM_KEYDOWN, 0x41), KeyEvent(WM_KEYUP, 0x41)}));
}

TEST_F(HookedDesktop, PositionsCountFromThePrimaryMonitor) {
  MonitorLayout layout;
  std::string why;
  ASSERT_TRUE(layout.Open(&why)) << why;
  // The left monitor takes columns 0 to 639 and the primary starts at 640, so a click at column
  // 100 of the screen is reported at 100 - 640 = -540. The row stays 20, as both start at the top.
  layout.Add("TAPORA_LEFT", false, {0, 0, 640, 1080}, false);
  layout.Add("TAPORA_PRIMARY", true, {640, 0, 1280, 1080}, true);
  inject_.ButtonAt(1, 100, 20);
  platform::StopHookEvents();
  EXPECT_EQ(WithoutTimes(), (std::vector<Hooked>{Button(WM_LBUTTONDOWN, {-540, 20}), Button(WM_LBUTTONUP, {-540, 20})}));
}

// A window of another client under the pointer, which counts the button events it receives.
class ClientWindow {
 public:
  ClientWindow(int x, int y, int w, int h) : dpy_(XOpenDisplay(nullptr)) {
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving or framing the window, so it covers exactly the area
    // asked for.
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask;
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
  }
  ~ClientWindow() {
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
  int ButtonEvents() {
    // Brings in the events the server has already sent to this client; the loop then empties the
    // queue, so each call counts only what came since the last one.
    XSync(dpy_, False);
    int n = 0;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == ButtonPress || ev.type == ButtonRelease) ++n;
    }
    return n;
  }

 private:
  Display* dpy_;
  Window win_ = 0;
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenWithTestSink()); }
  void TearDown() override {
    platform::ReleasePointer();
    EXPECT_TRUE(g_watched.empty());
    platform::x11::Backend().Close();
  }
  Injector inject_;
};

TEST_F(CaptureTest, ReleasesReachOnlyTheCapture) {
  // Covers 200 to 499 in both directions, so both captured clicks fall on it and would be counted
  // if they got through.
  ClientWindow window(200, 200, 300, 300);
  std::vector<std::pair<UINT, POINT>> released;
  ASSERT_TRUE(platform::CapturePointer([&](UINT message, POINT pt) { released.emplace_back(message, pt); }));
  inject_.ButtonAt(3, 250, 260);
  inject_.ButtonAt(1, 300, 310);
  for (int i = 0; i < 200 && released.size() < 2; ++i) Pump(10ms);
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0].first, WM_RBUTTONUP);
  EXPECT_EQ(released[0].second, (POINT{250, 260}));
  EXPECT_EQ(released[1].first, WM_LBUTTONUP);
  EXPECT_EQ(released[1].second, (POINT{300, 310}));
  EXPECT_EQ(window.ButtonEvents(), 0) << "the window under the pointer saw the clicks";

  platform::ReleasePointer();
  EXPECT_TRUE(g_watched.empty());
  inject_.ButtonAt(1, 300, 310);
  EXPECT_EQ(window.ButtonEvents(), 2) << "after the capture, clicks reach the window again";
}

TEST_F(CaptureTest, ReleaseFromTheHandlerEndsItAtOnce) {
  int calls = 0;
  ASSERT_TRUE(platform::CapturePointer([&](UINT, POINT) {
    ++calls;
    platform::ReleasePointer();
  }));
  // Both clicks are made before anything is pumped, so the second is already waiting when the
  // handler ends the capture at the first. It must not be reported any more.
  inject_.ButtonAt(1, 10, 10);
  inject_.ButtonAt(1, 11, 11);
  for (int i = 0; i < 50 && !g_watched.empty(); ++i) Pump(10ms);
  EXPECT_EQ(calls, 1);
}

TEST_F(CaptureTest, RefusedWhileAnotherClientHoldsThePointer) {
  Display* other = XOpenDisplay(nullptr);
  // X lets one client at a time grab the pointer, so while this connection holds it the capture
  // has to be refused and must leave no descriptor watched.
  ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  EXPECT_FALSE(platform::CapturePointer([](UINT, POINT) {}));
  EXPECT_TRUE(g_watched.empty());
  // Closing the connection ends its grab, after which the same request succeeds; the fixture's
  // teardown releases that capture.
  XCloseDisplay(other);
  EXPECT_TRUE(platform::CapturePointer([](UINT, POINT) {}));
}

}  // namespace
