#include "platform/posix/guardian_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/posix/marker_files.h"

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

void DropSharedPage(void* page, std::size_t size, const std::string& path) {
  munmap(page, size);
  if (!path.empty()) unlink(path.c_str());
}

void* SharedPage(std::size_t size, const std::string& path) {
  if (!path.empty()) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      void* page = ftruncate(fd, static_cast<off_t>(size)) == 0
                       ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
      close(fd);
      if (page != MAP_FAILED) return page;
      unlink(path.c_str());
    }
  }
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

void TakeStaleSharedPages(const std::string& prefix, std::size_t size, const std::function<bool(const void*)>& take) {
  const std::optional<std::string> folder = MarkerFolder();
  if (!folder) return;
  for (const std::string& name : ListMarkers(*folder, prefix)) {
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (pid <= 0 || pid == getpid() || !ProcessGone(pid)) continue;
    const std::string path = *folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    void* page = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == static_cast<off_t>(size)) {
      page = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (page == MAP_FAILED) continue;
    const bool taken = take(page);
    munmap(page, size);
    if (taken) unlink(path.c_str());
  }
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
