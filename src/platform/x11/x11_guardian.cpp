// The guardian: a child forked at start-up that blocks on a socket pair the program holds the other
// end of (a pipe that cannot raise SIGPIPE in the program). The program's clean end sends a goodbye
// first; any other end (SIGKILL, a crash) closes it without one, and the guardian then connects to the display, releases what the program still
// held, latest first, puts the key repeat back, and leaves. It holds no X connection while it
// waits, and neither the terminal nor the program's descriptors.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_guardian.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/guardian.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_repeat_marker.h"

namespace platform::x11 {
namespace {

constexpr unsigned kKeys = 256;
constexpr unsigned kButtons = 32;
constexpr char kGoodbye = 'G';

// Lock-free atomics hold no pointers, so they work across the two processes' mappings.
struct SharedState {
  std::atomic<std::uint64_t> presses;
  // The press number of each key and button held, 0 while it is up.
  std::atomic<std::uint64_t> keys[kKeys];
  std::atomic<std::uint64_t> buttons[kButtons];
  std::atomic<int> repeatChanged;
  std::atomic<int> master;
  std::atomic<int> xtest;
  std::atomic<int> masterWasOn;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

SharedState* g_state = nullptr;
int g_goodbyeFd = -1;
pid_t g_guardian = -1;

void Mark(std::atomic<std::uint64_t>& slot) {
  if (slot.load(std::memory_order_relaxed) == 0) slot.store(++g_state->presses, std::memory_order_relaxed);
}

struct Held {
  std::uint64_t order;
  bool key;
  unsigned code;
};

// In the guardian, once the program has gone without a goodbye.
void Undo(const SharedState& state, const std::string& display, const std::string& marker) {
  std::vector<Held> held;
  for (unsigned k = 0; k < kKeys; ++k) {
    if (const std::uint64_t order = state.keys[k].load()) held.push_back({order, true, k});
  }
  for (unsigned b = 0; b < kButtons; ++b) {
    if (const std::uint64_t order = state.buttons[b].load()) held.push_back({order, false, b});
  }
  const bool repeat = state.repeatChanged.load() != 0;
  if (held.empty() && !repeat) return;
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return;
  {
    const IgnoredErrors ignored;
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.order > b.order; });
    for (const Held& h : held) {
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

[[noreturn]] void RunGuardian(int pipeFd, const std::string& display, const std::string& marker) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  // Out of the terminal's session: its hangup and Ctrl+C are not ours; nor any mount point.
  setsid();
  [[maybe_unused]] const int cwd = chdir("/");
  prctl(PR_SET_NAME, "tapora-guardian");
  // The pipe goes above the standard streams, then everything else the program had is closed.
  const int fd = fcntl(pipeFd, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0 || null < 0) _exit(1);
  for (int std = 0; std <= 2; ++std) dup2(null, std);
  close_range(3, static_cast<unsigned>(fd) - 1, 0);
  close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
  // Only the goodbye counts: anything else that reaches the socket is not the program's word.
  for (;;) {
    char message = 0;
    const ssize_t n = read(fd, &message, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && message == kGoodbye) _exit(0);
    if (n <= 0) break;
  }
  Undo(*g_state, display, marker);
  _exit(0);
}

}  // namespace

void GuardKeyDown(unsigned keycode) {
  if (g_state != nullptr && keycode < kKeys) Mark(g_state->keys[keycode]);
}

void GuardKeyUp(unsigned keycode) {
  if (g_state != nullptr && keycode < kKeys) g_state->keys[keycode].store(0, std::memory_order_relaxed);
}

void GuardButtonDown(unsigned button) {
  if (g_state != nullptr && button < kButtons) Mark(g_state->buttons[button]);
}

void GuardButtonUp(unsigned button) {
  if (g_state != nullptr && button < kButtons) g_state->buttons[button].store(0, std::memory_order_relaxed);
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
  void* page = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  auto* state = new (page) SharedState{};
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    munmap(page, sizeof(SharedState));
    return;
  }
  const std::string displayName = display;
  const std::string marker = RepeatMarkerPath(getpid());
  const pid_t child = fork();
  if (child == 0) {
    g_state = state;
    close(fds[1]);
    RunGuardian(fds[0], displayName, marker);
  }
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    munmap(page, sizeof(SharedState));
  } else {
    g_state = state;
    g_goodbyeFd = fds[1];
    g_guardian = child;
  }
  ApplyStaleRepeatMarkers();
}

void DismissGuardian() {
  if (g_goodbyeFd < 0) return;
  // A guardian killed meanwhile must not take the program with it by SIGPIPE.
  [[maybe_unused]] const ssize_t sent = send(g_goodbyeFd, &kGoodbye, 1, MSG_NOSIGNAL);
  close(g_goodbyeFd);
  g_goodbyeFd = -1;
  // Reaped when it is already gone (killed early); otherwise it leaves on its own.
  waitpid(g_guardian, nullptr, WNOHANG);
}

}  // namespace platform::x11
