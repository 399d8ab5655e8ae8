#include "platform/wlroots/sway_key_repeat.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/wlroots/sway_config.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wlroots_guardian.h"

namespace platform::wlroots {
namespace {

std::mutex g_mu;
std::optional<int> g_oldRate;  // set while suppressed

// The input identifier of virtual keyboards on the sway at the other end.
std::optional<std::string> VirtualKeyboardsOf(IpcConnection& conn, std::string* why) {
  const std::optional<std::string> reply = conn.Request(kIpcGetVersion, {}, why);
  if (!reply) return std::nullopt;
  return VirtualKeyboardIdentifier(*reply);
}

}  // namespace

std::string VirtualKeyboardRepeatCommand(const std::string& identifier, int rate) {
  return "input " + identifier + " repeat_rate " + std::to_string(rate);
}

bool SuppressSyntheticKeyRepeat() {
  std::lock_guard lock(g_mu);
  if (g_oldRate) return true;
  std::string why;
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(&why);
  std::optional<std::string> keyboards;
  std::optional<std::string> text;
  if (conn) keyboards = VirtualKeyboardsOf(*conn, &why);
  if (keyboards) text = conn->GetConfig(&why);
  if (!text) {
    std::fprintf(stderr, "Tapora: cannot turn key repeat off: %s\n", why.c_str());
    return false;
  }
  DiskConfigFiles disk;
  const ExpandedConfig config = ExpandConfig(*text, MainConfigPath(conn->PeerPid(), ProcessEnv), disk, ProcessEnv);
  const int rate = VirtualKeyboardRepeatRate(config.commands, *keyboards).value_or(kSwayDefaultRepeatRate);
  GuardRepeatChange(rate);
  if (!conn->RunCommand(VirtualKeyboardRepeatCommand(*keyboards, 0), &why)) {
    GuardRepeatRestored();
    std::fprintf(stderr, "Tapora: cannot turn key repeat off: %s\n", why.c_str());
    return false;
  }
  g_oldRate = rate;
  return true;
}

void RestoreSyntheticKeyRepeat() {
  std::lock_guard lock(g_mu);
  if (!g_oldRate) return;
  std::string why;
  if (!SetVirtualKeyboardRepeatRate(*g_oldRate, &why)) {
    std::fprintf(stderr, "Tapora: cannot put key repeat back: %s\n", why.c_str());
  } else {
    GuardRepeatRestored();
  }
  g_oldRate.reset();
}

std::optional<int> SuppressedKeyRepeatRate() {
  std::lock_guard lock(g_mu);
  return g_oldRate;
}

bool SetVirtualKeyboardRepeatRate(int rate, std::string* why) {
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(why);
  const std::optional<std::string> keyboards = conn ? VirtualKeyboardsOf(*conn, why) : std::nullopt;
  return keyboards && conn->RunCommand(VirtualKeyboardRepeatCommand(*keyboards, rate), why);
}

}  // namespace platform::wlroots
