// The X11 backend's guardian (platform/posix/guardian_process.h): once the program has gone
// without a goodbye, it connects to the display, releases what the program still held, latest
// first, and puts the key repeat back.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_guardian.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/guardian.h"
#include "platform/posix/guardian_process.h"
#include "platform/posix/held_input.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_repeat_marker.h"

namespace platform::x11 {
namespace {

struct SharedState {
  posix::HeldInput held;
  std::atomic<int> repeatChanged;
  std::atomic<int> master;
  std::atomic<int> xtest;
  std::atomic<int> masterWasOn;
};
static_assert(std::atomic<int>::is_always_lock_free);

SharedState* g_state = nullptr;

// In the guardian, once the program has gone without a goodbye.
void Undo(const SharedState& state, const std::string& display, const std::string& marker) {
  const std::vector<posix::HeldInput::Held> held = state.held.LatestFirst();
  const bool repeat = state.repeatChanged.load() != 0;
  if (held.empty() && !repeat) return;
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return;
  {
    const IgnoredErrors ignored;
    for (const posix::HeldInput::Held& h : held) {
      if (h.key) {
        XTestFakeKeyEvent(dpy, h.code, False, CurrentTime);
      } else {
        XTestFakeButtonEvent(dpy, h.code, False, CurrentTime);
      }
    }
    XSync(dpy, False);
    if (repeat) {
      PutRepeatBack(dpy, {state.master.load(), state.xtest.load(), state.masterWasOn.load() != 0});
      if (!marker.empty()) unlink(marker.c_str());
    }
  }
  XCloseDisplay(dpy);
}

}  // namespace

void GuardKeyDown(unsigned keycode) {
  if (g_state != nullptr) g_state->held.KeyDown(keycode);
}

void GuardKeyUp(unsigned keycode) {
  if (g_state != nullptr) g_state->held.KeyUp(keycode);
}

void GuardButtonDown(unsigned button) {
  if (g_state != nullptr) g_state->held.ButtonDown(button);
}

void GuardButtonUp(unsigned button) {
  if (g_state != nullptr) g_state->held.ButtonUp(button);
}

void GuardRepeatChange(const RepeatChange& change) {
  if (g_state == nullptr) return;
  g_state->master.store(change.master);
  g_state->xtest.store(change.xtest);
  g_state->masterWasOn.store(change.masterWasOn ? 1 : 0);
  g_state->repeatChanged.store(1);
}

void GuardRepeatRestored() {
  if (g_state != nullptr) g_state->repeatChanged.store(0);
}


void StartGuardian() {
  const char* display = std::getenv("DISPLAY");
  if (g_state != nullptr || display == nullptr || *display == '\0') return;
  void* page = posix::SharedPage(sizeof(SharedState));
  if (page == nullptr) return;
  auto* state = new (page) SharedState{};
  const std::string displayName = display;
  const std::string marker = RepeatMarkerPath(getpid());
  if (posix::ForkGuardian([state, displayName, marker] { Undo(*state, displayName, marker); })) {
    g_state = state;
  } else {
    munmap(page, sizeof(SharedState));
  }
  ApplyStaleRepeatMarkers();
}

void DismissGuardian() { posix::DismissGuardianProcess(); }

}  // namespace platform::x11
