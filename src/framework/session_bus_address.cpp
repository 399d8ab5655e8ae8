#include "framework/session_bus_address.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace framework {

namespace {

// A value in a D-Bus address: bytes outside this set are written %xx.
std::string EscapeAddressValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '_' || byte == '/' ||
                       byte == '.' || byte == '\\' || byte == '*';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

std::string WithoutAutolaunch(std::string_view address) {
  std::string kept;
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    const std::string_view entry = address.substr(0, end);
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    if (entry.empty() || entry.starts_with("autolaunch:")) continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

}  // namespace

std::string SessionBusAddress(const char* envAddress, const char* runtimeDir) {
  if (envAddress != nullptr) {
    std::string address = WithoutAutolaunch(envAddress);
    if (!address.empty()) return address;
  }
  if (runtimeDir == nullptr || runtimeDir[0] != '/') return {};
  const std::string socketPath = std::string(runtimeDir) + "/bus";
  struct stat st {};
  if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  return "unix:path=" + EscapeAddressValue(socketPath);
}

std::string SessionBusAddress() {
  return SessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace framework
