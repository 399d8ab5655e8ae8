/*
 * Stores small text files under names that carry a process number, in a folder checked to be the
 * user's alone. MarkerFolder comes first and yields the folder that callers build their paths on.
 * WriteMarker fills a side file and renames it; ListMarkers hides such side files and uses
 * ProcessGone to clear abandoned ones.
 */
#include "platform/posix/marker_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix {
namespace {

// A folder that only this user can reach: created 0700 when missing, refused when it is a link,
// belongs to someone else or lets others in.
bool PrivateFolder(const std::string& path) {
  // EEXIST passes because the folder usually remains from an earlier run; the checks below decide
  // whether it may be used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow a link, so one placed under this name fails the directory test.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

// The runtime folder is the user's own; one left set by su or sudo belongs to someone else.
bool OwnRuntimeFolder(const char* path) {
  struct stat st;
  return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

constexpr const char* kPartial = ".new";

}  // namespace

std::optional<std::string> MarkerFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (OwnRuntimeFolder(runtime)) {
    folder = std::string(runtime) + "/tapora";
  } else {
    folder = "/tmp/tapora-" + std::to_string(geteuid());
  }
  if (!PrivateFolder(folder)) return std::nullopt;
  return folder;
}

bool WriteMarker(const std::string& path, const std::string& text) {
  const std::string partial = path + kPartial;
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure, and the side file is then removed without touching an
  // existing marker.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (written && rename(partial.c_str(), path.c_str()) == 0) return true;
  unlink(partial.c_str());
  return false;
}

std::optional<std::string> ReadMarker(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> text;
  // The checks are made on the open descriptor, so the file checked is the file read, even if the
  // name is replaced meanwhile.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size < 16384) {
    std::string buf(static_cast<std::size_t>(st.st_size), '\0');
    if (read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size())) text = std::move(buf);
  }
  close(fd);
  return text;
}

std::vector<std::string> ListMarkers(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    if (!name.ends_with(kPartial)) {
      names.push_back(name);
      continue;
    }
    // atol stops at the first non-digit: with prefix "page-", "page-123.new" gives 123. A name
    // without a number gives 0 and is left alone.
    const pid_t writer = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (writer > 0 && ProcessGone(writer)) unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
  return names;
}

bool ProcessGone(pid_t pid) {
  // Signal 0 only tests for existence; EPERM means the process is there but belongs to another
  // user.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return false;
  char stat[512] = {};
  const std::size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  // The program name stands in parentheses and may itself hold one, so the last ")" is sought: "42
  // (a) b) Z" yields state Z.
  const char* close = std::strrchr(stat, ')');
  return n > 0 && close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

}  // namespace platform::posix
