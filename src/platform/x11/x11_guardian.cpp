// The X11 backend's guardian (platform/posix/guardian_process.h): once the program has gone
// without a goodbye, it connects to the display, releases what the program still held, latest
// first, and puts the key repeat back.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_guardian.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/guardian_process.h"
#include "platform/posix/held_input.h"
#include "platform/posix/marker_files.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_repeat_marker.h"

namespace platform::x11 {
namespace {

// Kept in a file beside the repeat marker, so that what was held is known even when the program
// and its guardian were killed together; the next start on the same display releases it.
struct SharedState {
  static constexpr std::uint64_t kMagic = 0x74617030686c6478;  // "tap0hldx"
  std::uint64_t magic = kMagic;
  char display[256] = {};
  posix::HeldInput held;
  std::atomic<int> repeatChanged;
  std::atomic<int> master;
  std::atomic<int> xtest;
  std::atomic<int> masterWasOn;
};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr const char* kHeldPrefix = "held-x11-";

SharedState* g_state = nullptr;
std::string g_heldPath;

std::string HeldPath(pid_t pid) {
  const std::optional<std::string> folder = posix::MarkerFolder();
  return folder ? *folder + "/" + kHeldPrefix + std::to_string(pid) : std::string();
}

// ":0" and ":0.0" name one display.
std::string DisplayOnly(std::string name) {
  const auto colon = name.rfind(':');
  const auto dot = name.rfind('.');
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.resize(dot);
  return name;
}

void Release(Display* dpy, const std::vector<posix::HeldInput::Held>& held) {
  for (const posix::HeldInput::Held& h : held) {
    if (h.key) {
      XTestFakeKeyEvent(dpy, h.code, False, CurrentTime);
    } else {
      XTestFakeButtonEvent(dpy, h.code, False, CurrentTime);
    }
  }
  XSync(dpy, False);
}

// In the guardian, once the program has gone without a goodbye.
void Undo(const SharedState& state, const std::string& display, const std::string& marker,
          const std::string& heldPath) {
  const std::vector<posix::HeldInput::Held> held = state.held.LatestFirst();
  const bool repeat = state.repeatChanged.load() != 0;
  if (!heldPath.empty()) unlink(heldPath.c_str());
  if (held.empty() && !repeat) return;
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return;
  {
    const IgnoredErrors ignored;
    Release(dpy, held);
    if (repeat) {
      PutRepeatBack(dpy, {state.master.load(), state.xtest.load(), state.masterWasOn.load() != 0});
      if (!marker.empty()) unlink(marker.c_str());
    }
  }
  XCloseDisplay(dpy);
}

// What processes that are gone, with their guardians, left held on this display.
void ReleaseStaleHeldInput(const std::string& display) {
  Display* dpy = nullptr;
  posix::TakeStaleSharedPages(kHeldPrefix, sizeof(SharedState), [&](const void* page) {
    const auto* state = static_cast<const SharedState*>(page);
    if (state->magic != SharedState::kMagic ||
        DisplayOnly(std::string(state->display, strnlen(state->display, sizeof state->display))) != display) {
      return false;
    }
    const std::vector<posix::HeldInput::Held> held = state->held.LatestFirst();
    if (held.empty()) return true;
    if (dpy == nullptr) dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return false;
    const IgnoredErrors ignored;
    Release(dpy, held);
    return true;
  });
  if (dpy != nullptr) XCloseDisplay(dpy);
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
  const std::string displayName = display;
  // Before our own file exists: a process that had our pid once is gone too.
  ReleaseStaleHeldInput(DisplayOnly(displayName));
  const std::string heldPath = HeldPath(getpid());
  void* page = posix::SharedPage(sizeof(SharedState), heldPath);
  if (page == nullptr) return;
  auto* state = new (page) SharedState{};
  std::strncpy(state->display, display, sizeof state->display - 1);
  const std::string marker = RepeatMarkerPath(getpid());
  if (posix::ForkGuardian([state, displayName, marker, heldPath] { Undo(*state, displayName, marker, heldPath); })) {
    g_state = state;
    g_heldPath = heldPath;
  } else {
    munmap(page, sizeof(SharedState));
    if (!heldPath.empty()) unlink(heldPath.c_str());
  }
  ApplyStaleRepeatMarkers();
}

void DismissGuardian() {
  posix::DismissGuardianProcess();
  if (!g_heldPath.empty()) unlink(g_heldPath.c_str());
}

}  // namespace platform::x11
