// The X11 backend's guardian (platform/posix/guardian_process.h): once the program has gone
// without a goodbye, it connects to the display, releases what the program still held, latest
// first, and puts the key repeat back.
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

// Kept in a file beside the repeat marker, so that what was held is known even when the program
// and its guardian were killed together; the next start on the same display releases it.
struct GuardianPage {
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

namespace {

constexpr const char* kHeldPrefix = "held-x11-";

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
void Undo(const GuardianPage& state, const std::string& display, const std::string& marker,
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
  posix::TakeStaleSharedPages(kHeldPrefix, sizeof(GuardianPage), [&](const void* page) {
    const auto* state = static_cast<const GuardianPage*>(page);
    if (state->magic != GuardianPage::kMagic ||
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

Guardian::~Guardian() { Dismiss(); }

void Guardian::Start(const std::string& display) {
  if (page_ != nullptr || display.empty()) return;
  // Before our own file exists: a process that had our pid once is gone too.
  ReleaseStaleHeldInput(DisplayOnly(display));
  const std::string heldPath = HeldPath(getpid());
  const std::string marker = RepeatMarkerPath(getpid());
  page_ = posix::ForkGuardianWithPage<GuardianPage>(
      heldPath, [&](GuardianPage& page) { std::strncpy(page.display, display.c_str(), sizeof page.display - 1); },
      [display, marker, heldPath](GuardianPage& page) { Undo(page, display, marker, heldPath); });
  if (page_ != nullptr) heldPath_ = heldPath;
}

void Guardian::KeyDown(unsigned keycode) {
  if (page_ != nullptr) page_->held.KeyDown(keycode);
}

void Guardian::KeyUp(unsigned keycode) {
  if (page_ != nullptr) page_->held.KeyUp(keycode);
}

void Guardian::ButtonDown(unsigned button) {
  if (page_ != nullptr) page_->held.ButtonDown(button);
}

void Guardian::ButtonUp(unsigned button) {
  if (page_ != nullptr) page_->held.ButtonUp(button);
}

void Guardian::RepeatChanged(const RepeatChange& change) {
  if (page_ == nullptr) return;
  page_->master.store(change.master);
  page_->xtest.store(change.xtest);
  page_->masterWasOn.store(change.masterWasOn ? 1 : 0);
  page_->repeatChanged.store(1);
}

void Guardian::RepeatRestored() {
  if (page_ != nullptr) page_->repeatChanged.store(0);
}

bool Guardian::HoldsInput() const { return page_ != nullptr && !page_->held.LatestFirst().empty(); }

void Guardian::ReleaseHeld(Display* dpy) {
  if (page_ == nullptr || dpy == nullptr) return;
  const std::vector<posix::HeldInput::Held> held = page_->held.LatestFirst();
  if (held.empty()) return;
  Release(dpy, held);
  for (const posix::HeldInput::Held& h : held) {
    if (h.key) {
      page_->held.KeyUp(h.code);
    } else {
      page_->held.ButtonUp(h.code);
    }
  }
}

void Guardian::Dismiss() {
  if (page_ == nullptr) return;
  posix::DismissGuardianProcess();
  if (!heldPath_.empty()) unlink(heldPath_.c_str());
  munmap(page_, sizeof(GuardianPage));
  page_ = nullptr;
  heldPath_.clear();
}

}  // namespace platform::x11
