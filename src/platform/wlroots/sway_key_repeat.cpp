#include "platform/wlroots/sway_key_repeat.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/wlroots/sway_config.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wlroots_guardian.h"

namespace platform::wlroots {
namespace {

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

bool SwayKeyRepeat::Suppress() {
  std::lock_guard lock(mu_);
  if (oldRate_) return true;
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
  guardian_.RepeatChange(rate);
  if (!conn->RunCommand(VirtualKeyboardRepeatCommand(*keyboards, 0), &why)) {
    guardian_.RepeatRestored();
    std::fprintf(stderr, "Tapora: cannot turn key repeat off: %s\n", why.c_str());
    return false;
  }
  oldRate_ = rate;
  return true;
}

void SwayKeyRepeat::Restore() {
  std::lock_guard lock(mu_);
  if (!oldRate_) return;
  std::string why;
  if (!SetVirtualKeyboardRepeatRate(*oldRate_, &why)) {
    std::fprintf(stderr, "Tapora: cannot put key repeat back: %s\n", why.c_str());
  } else {
    guardian_.RepeatRestored();
  }
  oldRate_.reset();
}

std::optional<int> SwayKeyRepeat::SuppressedRate() {
  std::lock_guard lock(mu_);
  return oldRate_;
}

bool SetVirtualKeyboardRepeatRate(int rate, std::string* why) {
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(why);
  const std::optional<std::string> keyboards = conn ? VirtualKeyboardsOf(*conn, why) : std::nullopt;
  return keyboards && conn->RunCommand(VirtualKeyboardRepeatCommand(*keyboards, rate), why);
}

}  // namespace platform::wlroots
