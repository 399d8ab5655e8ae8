/*
 * Works out which session bus address to use and writes it back to the environment for other
 * libraries. The variable comes first, stripped of entries that cannot be used, and then the
 * socket in the runtime directory. Settling overwrites the variable, so the value found is saved
 * first, and the text explaining a missing bus is made from that saved value.
 */
#include "framework/session_bus_address.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace framework {

namespace {

// A value in a D-Bus address: bytes outside this set are written %xx.
std::string EscapeAddressValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : value) {
    // Unsigned, because a negative char would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '_' || byte == '/' ||
                       byte == '.' || byte == '\\' || byte == '*';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // A space, byte 0x20, has the halves 2 and 0 and becomes %20.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

// The entries of a D-Bus address (";"-separated) but autolaunch: and disabled:; *disabled tells
// whether there was a disabled: entry.
std::string UsableEntries(std::string_view address, bool* disabled) {
  std::string kept;
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    const std::string_view entry = address.substr(0, end);
    // After the last entry the rest must be set empty: npos + 1 wraps to 0, and the loop would
    // take the same entry for ever.
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    if (entry.starts_with("disabled:")) *disabled = true;
    if (entry.empty() || entry.starts_with("autolaunch:") || entry.starts_with("disabled:")) continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

const char kVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// The variable as the program found it, once SettleSessionBusAddress() has changed it.
bool g_settled = false;
std::optional<std::string> g_foundAddress;

}  // namespace

std::string SessionBusAddress(const char* envAddress, const char* runtimeDir) {
  if (envAddress != nullptr) {
    bool disabled = false;
    std::string address = UsableEntries(envAddress, &disabled);
    // A disabled: entry beside a usable one does not win: the usable one is returned. Alone it
    // gives "", and the socket is not tried.
    if (!address.empty() || disabled) return address;
  }
  if (runtimeDir == nullptr || runtimeDir[0] != '/') return {};
  const std::string socketPath = std::string(runtimeDir) + "/bus";
  struct stat st {};
  if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return "unix:path=" + EscapeAddressValue(socketPath);
}

std::string SessionBusAddress() { return SessionBusAddress(std::getenv(kVariable), std::getenv("XDG_RUNTIME_DIR")); }

std::string NoSessionBusReason() {
  std::optional<std::string> found = g_foundAddress;
  // Once settled, the environment holds the rewritten value, and only g_foundAddress still tells
  // what the user had set.
  if (!g_settled) {
    if (const char* env = std::getenv(kVariable)) found = env;
  }
  if (!found || found->empty()) return "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  bool disabled = false;
  UsableEntries(*found, &disabled);
  if (disabled) return "no session bus (DBUS_SESSION_BUS_ADDRESS is disabled:)";
  return "no session bus (DBUS_SESSION_BUS_ADDRESS names only autolaunch:, which is never used)";
}

void SettleSessionBusAddress() {
  if (g_settled) return;
  const char* env = std::getenv(kVariable);
  if (env != nullptr) g_foundAddress = env;
  g_settled = true;
  const std::string address = SessionBusAddress();
  // A value that is already right is left alone. "autolaunch:;unix:path=/tmp/b" differs from its
  // result and is replaced by "unix:path=/tmp/b".
  if (env != nullptr && !address.empty() && address == env) return;
  setenv(kVariable, address.empty() ? "disabled:" : address.c_str(), 1);
}

}  // namespace framework
