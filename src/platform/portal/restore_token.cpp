#include "platform/portal/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::portal {
namespace {

namespace fs = std::filesystem;

// A token is the portal's own text: anything else in the file is not one.
bool Plausible(const std::string& token) {
  if (token.empty() || token.size() > 512) return false;
  for (const char c : token) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::string StateFolder() {
  if (const char* state = AbsoluteEnv("XDG_STATE_HOME")) return std::string(state) + "/tapora";
  if (const char* home = AbsoluteEnv("HOME")) return std::string(home) + "/.local/state/tapora";
  return {};
}

std::string RestoreTokenPath() {
  const std::string folder = StateFolder();
  return folder.empty() ? folder : folder + "/portal-restore-token";
}

std::string LoadRestoreToken() {
  const std::string path = RestoreTokenPath();
  if (path.empty()) return {};
  std::ifstream in(path);
  std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return Plausible(token) ? token : std::string();
}

bool SaveRestoreToken(const std::string& token) {
  const std::string path = RestoreTokenPath();
  if (path.empty()) return false;
  std::error_code ec;
  if (token.empty()) return fs::remove(path, ec) || !ec;
  if (!Plausible(token)) return false;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Written beside and renamed over: a crash never leaves half a token, and the file is never
  // readable by others, not even for a moment.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string text = token + "\n";
  const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace platform::portal
