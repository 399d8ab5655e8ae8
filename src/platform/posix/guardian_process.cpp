#include "platform/posix/guardian_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace platform::posix {
namespace {

constexpr char kGoodbye = 'G';
int g_goodbyeFd = -1;
pid_t g_guardian = -1;

[[noreturn]] void RunGuardian(int socketFd, const std::function<void()>& undo) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  // Out of the terminal's session: its hangup and Ctrl+C are not ours; nor any mount point.
  setsid();
  [[maybe_unused]] const int cwd = chdir("/");
  prctl(PR_SET_NAME, "tapora-guardian");
  // The socket goes above the standard streams, then everything else the program had is closed.
  const int fd = fcntl(socketFd, F_DUPFD_CLOEXEC, 3);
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
  undo();
  _exit(0);
}

}  // namespace

void* SharedPage(std::size_t size) {
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

bool ForkGuardian(std::function<void()> undo) {
  if (g_goodbyeFd >= 0) return false;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[1]);
    RunGuardian(fds[0], undo);
  }
  close(fds[0]);
  if (child < 0) {
    close(fds[1]);
    return false;
  }
  g_goodbyeFd = fds[1];
  g_guardian = child;
  return true;
}

void DismissGuardianProcess() {
  if (g_goodbyeFd < 0) return;
  // A guardian killed meanwhile must not take the program with it by SIGPIPE.
  [[maybe_unused]] const ssize_t sent = send(g_goodbyeFd, &kGoodbye, 1, MSG_NOSIGNAL);
  close(g_goodbyeFd);
  g_goodbyeFd = -1;
  // Reaped when it is already gone (killed early); otherwise it leaves on its own.
  waitpid(g_guardian, nullptr, WNOHANG);
}

}  // namespace platform::posix
