// The hotkeys' two connections to sway: commands on one, the binding and workspace events on the
// other, watched through the backend's sink from the first registration until the last hotkey goes.
#include "platform/wlroots/sway_hotkeys.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "platform/wlroots/sway_config.h"
#include "platform/wlroots/sway_hotkey_set.h"
#include "platform/wlroots/sway_ipc.h"
#include "platform/wlroots/wlroots_guardian.h"

namespace platform::wlroots {
namespace {

// The configuration as sway has it now: get_config's main file with its includes followed.
std::optional<std::vector<std::string>> ReadConfigCommands(IpcConnection& conn, std::string* why) {
  const std::optional<std::string> text = conn.GetConfig(why);
  if (!text) return std::nullopt;
  DiskConfigFiles disk;
  ExpandedConfig config = ExpandConfig(*text, MainConfigPath(conn.PeerPid(), ProcessEnv), disk, ProcessEnv);
  for (const std::string& w : config.warnings) std::fprintf(stderr, "Tapora: sway configuration: %s\n", w.c_str());
  return std::move(config.commands);
}

}  // namespace

bool SwayConnectionPort::Run(const std::string& command, std::string* why) {
  if (!Open(why)) return false;
  return conn_->RunCommand(command, why);
}

std::optional<std::vector<std::string>> SwayConnectionPort::ConfigCommands(std::string* why) {
  if (!Open(why)) return std::nullopt;
  return ReadConfigCommands(*conn_, why);
}

std::optional<std::string> SwayConnectionPort::BindingMode() {
  std::string why;
  if (!Open(&why)) return std::nullopt;
  const std::optional<std::string> reply = conn_->Request(kIpcGetBindingState, {}, &why);
  return reply ? BindingModeName(*reply, &why) : std::nullopt;
}

// Opened again after a failure: sway may be back, and a timed-out request leaves the old one out of
// step.
bool SwayConnectionPort::Open(std::string* why) {
  if (conn_ && conn_->Broken()) conn_.reset();
  if (!conn_) conn_ = IpcConnection::OpenFromEnvironment(why);
  return conn_ != nullptr;
}

SwayHotKeys::SwayHotKeys(const SinkSlot& sink, WlrootsGuardian& guardian)
    : sink_(sink), guardian_(guardian), set_(port_, "tapora-" + std::to_string(getpid())) {}

SwayHotKeys::~SwayHotKeys() {
  CloseEvents();
  port_.Close();
}

void SwayHotKeys::CloseEvents() {
  if (!events_) return;
  if (EventSink* sink = sink_.Get()) sink->UnwatchDescriptor(events_->fd());
  events_.reset();
}

void SwayHotKeys::ReadEvents() {
  if (!events_) return;
  std::vector<IpcMessage> messages;
  std::string why;
  const bool open = events_->ReadEvents(&messages, &why);
  if (!open) {
    std::fprintf(stderr, "Tapora: sway's event connection ended: %s\n", why.c_str());
    CloseEvents();
  }
  for (const IpcMessage& m : messages) {
    // Looked up again for every event: the handler may change the registrations.
    if (const std::optional<HotKeyHit> hit = set_.OnEvent(ParseIpcEvent(m))) {
      if (EventSink* sink = sink_.Get()) sink->HotKey(hit->hwnd, hit->id, hit->modifiers, hit->vk, GetTickCount());
    }
  }
  // A reload binds again, and may leave out what the new configuration binds itself.
  guardian_.Bindings(set_.HeldBindings());
}

// Subscribed before the first binding exists, so that no press goes unseen.
bool SwayHotKeys::OpenEvents() {
  if (events_) return true;
  EventSink* sink = sink_.Get();
  if (sink == nullptr) return false;
  std::string why;
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(&why);
  if (!conn || !conn->Subscribe({"binding", "workspace"}, &why)) {
    std::fprintf(stderr, "Tapora: cannot watch sway's bindings: %s\n", why.c_str());
    return false;
  }
  events_ = std::move(conn);
  sink->WatchDescriptor(events_->fd(), lifetime_.Guard([this] { ReadEvents(); }));
  // The subscription's reply may have brought events along, which the descriptor no longer shows.
  sink->CallSoon(lifetime_.Guard([this] { ReadEvents(); }));
  return true;
}

void SwayHotKeys::CloseIfUnused() {
  // Every change of our bindings ends here: the guardian's marker follows it.
  guardian_.Bindings(set_.HeldBindings());
  if (!set_.Empty()) return;
  CloseEvents();
  port_.Close();
}

BOOL SwayHotKeys::Register(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (!OpenEvents()) return FALSE;
  const BOOL ok = set_.Register(hWnd, id, fsModifiers, vk);
  if (!ok) std::fprintf(stderr, "Tapora: hotkey not taken: %s\n", set_.LastRefusal().c_str());
  CloseIfUnused();
  return ok;
}

BOOL SwayHotKeys::Unregister(HWND hWnd, int id) {
  const BOOL ok = set_.Unregister(hWnd, id);
  CloseIfUnused();
  return ok;
}

void SwayHotKeys::DropWindow(HWND hWnd) {
  set_.DropWindow(hWnd);
  CloseIfUnused();
}

BOOL SwayHotKeys::AcceptExtraModifiers(HWND hWnd, int id, bool accept) {
  return set_.AcceptExtraModifiers(hWnd, id, accept);
}

void SwayHotKeys::ReleaseAll() {
  set_.UnbindAll();
  guardian_.Bindings(set_.HeldBindings());
  CloseEvents();
  port_.Close();
}

bool UnbindHotKeysAfterExit(const std::vector<std::string>& bindings, std::string* why) {
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(why);
  if (!conn) return false;
  const std::optional<std::vector<std::string>> commands = ReadConfigCommands(*conn, why);
  if (!commands) return false;
  const ConfigBindings config = DefaultModeBindings(*commands);
  for (const std::string& args : bindings) {
    const std::optional<BindsymArgs> parsed = ParseBindsymArgs(SplitCommandWords(args + " nop"));
    const std::optional<KeyCombo> combo = parsed ? ParseCombo(parsed->combo) : std::nullopt;
    if (!combo) continue;
    const bool users = std::any_of(config.keys.begin(), config.keys.end(), [&](const ConfigBinding& b) { return b.combo == *combo; });
    if (users) continue;
    std::string ignored;
    std::string command = "unbindsym " + args;
    const std::optional<std::string> mode = conn->Request(kIpcGetBindingState, {}, &ignored);
    const std::optional<std::string> name = mode ? BindingModeName(*mode, &ignored) : std::nullopt;
    if (name && *name != "default") command = "mode default; " + command + "; mode " + QuoteCommandWord(*name);
    // Already gone (a reload) is as good as unbound.
    conn->RunCommand(command, &ignored);
  }
  return true;
}

}  // namespace platform::wlroots
