#include "framework/program_ending.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "framework/backend.h"
#include "framework/dialog.h"
#include "framework/event_path.h"
#include "platform/thread_timing.h"

namespace framework {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Not an end: a real-time worker used up its processor time without sleeping. Its default action
// would kill the program in the middle of a run.
constexpr int kRealtimeOverrun = SIGXCPU;

int g_signalFd = -1;
int g_endingSignal = 0;
bool g_ending = false;
sigset_t g_startMask;

// Programs started from here (a library's helper) get the signals as the program got them.
void RestoreStartMaskInChild() { pthread_sigmask(SIG_SETMASK, &g_startMask, nullptr); }

// Descriptors 0 to 2 are always taken, so that a stray write to a closed stream cannot reach a
// descriptor the program opened later.
void TakeStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// A signal the program was started with ignored (nohup, a shell's background job) stays ignored:
// blocked, it would be queued for the descriptor instead.
sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(signo, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signo);
  }
  sigaddset(&set, kRealtimeOverrun);
  return set;
}

// The signal's own action again, unblocked in this thread.
void DefaultAction(int signo) {
  std::signal(signo, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

void ReadEndingSignals() {
  signalfd_siginfo info;
  while (read(g_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int signo = static_cast<int>(info.ssi_signo);
    if (signo == kRealtimeOverrun) {
      // The worker drops back to normal scheduling and its run goes on.
      platform::DropRealtime();
    } else {
      EndProgram(signo);
    }
  }
}

}  // namespace

void BlockEndingSignals() {
  if (g_signalFd != -1) return;
  TakeStandardStreams();
  const sigset_t set = EndingSet();
  pthread_sigmask(SIG_BLOCK, &set, &g_startMask);
  pthread_atfork(nullptr, nullptr, RestoreStartMaskInChild);
  g_signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void WatchEndingSignals() {
  if (g_signalFd == -1) return;
  backend::WatchDescriptor(g_signalFd, ReadEndingSignals);
}

void EndProgram(int signo) {
  if (g_ending) return;
  g_ending = true;
  g_endingSignal = signo;
  // A second Ctrl+C does not wait for the close path.
  if (signo == SIGINT) DefaultAction(SIGINT);
  backend::CloseModalBoxes();
  // Innermost first: a dialog's handler that opened another finishes before its own close runs.
  std::vector<CDialog*> open = LiveWindows();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    const std::vector<CDialog*>& now = LiveWindows();
    if (std::find(now.begin(), now.end(), *it) != now.end()) (*it)->UserClose();
  }
}

bool ProgramEnding() { return g_ending; }

void RaiseEndingSignal() {
  // One that came after the window had closed by itself still says how the program ends.
  signalfd_siginfo info;
  while (g_endingSignal == 0 && g_signalFd != -1 && read(g_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (static_cast<int>(info.ssi_signo) != kRealtimeOverrun) g_endingSignal = static_cast<int>(info.ssi_signo);
  }
  if (g_endingSignal == 0) return;
  DefaultAction(g_endingSignal);
  raise(g_endingSignal);
}

void ResetProgramEnding() {
  g_ending = false;
  g_endingSignal = 0;
}

}  // namespace framework
