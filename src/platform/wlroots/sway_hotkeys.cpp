// The hotkeys' two connections to sway: commands on one, the binding and workspace events on the
// other, watched by the event sink from the first registration until the last hotkey goes.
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

class ConnectionPort : public SwayCommandPort {
 public:
  bool Run(const std::string& command, std::string* why) override {
    if (!Open(why)) return false;
    return conn_->RunCommand(command, why);
  }
  std::optional<std::vector<std::string>> ConfigCommands(std::string* why) override {
    if (!Open(why)) return std::nullopt;
    return ReadConfigCommands(*conn_, why);
  }
  std::optional<std::string> BindingMode() override {
    std::string why;
    if (!Open(&why)) return std::nullopt;
    const std::optional<std::string> reply = conn_->Request(kIpcGetBindingState, {}, &why);
    return reply ? BindingModeName(*reply, &why) : std::nullopt;
  }
  void Close() { conn_.reset(); }

 private:
  // Opened again after a failure: sway may be back, and a timed-out request leaves the old one
  // out of step.
  bool Open(std::string* why) {
    if (conn_ && conn_->Broken()) conn_.reset();
    if (!conn_) conn_ = IpcConnection::OpenFromEnvironment(why);
    return conn_ != nullptr;
  }
  std::unique_ptr<IpcConnection> conn_;
};

EventSink* g_sink = nullptr;
ConnectionPort g_port;
SwayHotKeySet g_set(g_port, "tapora-" + std::to_string(getpid()));
std::unique_ptr<IpcConnection> g_events;

void CloseEvents() {
  if (!g_events) return;
  if (g_sink != nullptr) g_sink->UnwatchDescriptor(g_events->fd());
  g_events.reset();
}

void ReadEvents() {
  if (!g_events) return;
  std::vector<IpcMessage> messages;
  std::string why;
  const bool open = g_events->ReadEvents(&messages, &why);
  if (!open) {
    std::fprintf(stderr, "Tapora: sway's event connection ended: %s\n", why.c_str());
    CloseEvents();
  }
  for (const IpcMessage& m : messages) {
    // Looked up again for every event: the handler may change the registrations.
    if (const std::optional<HotKeyHit> hit = g_set.OnEvent(ParseIpcEvent(m)); hit && g_sink != nullptr) {
      g_sink->HotKey(hit->hwnd, hit->id, hit->modifiers, hit->vk, GetTickCount());
    }
  }
  // A reload binds again, and may leave out what the new configuration binds itself.
  GuardBindings(g_set.HeldBindings());
}

// Subscribed before the first binding exists, so that no press goes unseen.
bool OpenEvents() {
  if (g_events) return true;
  if (g_sink == nullptr) return false;
  std::string why;
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(&why);
  if (!conn || !conn->Subscribe({"binding", "workspace"}, &why)) {
    std::fprintf(stderr, "Tapora: cannot watch sway's bindings: %s\n", why.c_str());
    return false;
  }
  g_events = std::move(conn);
  g_sink->WatchDescriptor(g_events->fd(), ReadEvents);
  // The subscription's reply may have brought events along, which the descriptor no longer shows.
  g_sink->CallSoon(ReadEvents);
  return true;
}

void CloseIfUnused() {
  // Every change of our bindings ends here: the guardian's marker follows it.
  GuardBindings(g_set.HeldBindings());
  if (!g_set.Empty()) return;
  CloseEvents();
  g_port.Close();
}

}  // namespace

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (!OpenEvents()) return FALSE;
  const BOOL ok = g_set.Register(hWnd, id, fsModifiers, vk);
  if (!ok) std::fprintf(stderr, "Tapora: hotkey not taken: %s\n", g_set.LastRefusal().c_str());
  CloseIfUnused();
  return ok;
}

BOOL UnregisterHotKey(HWND hWnd, int id) {
  const BOOL ok = g_set.Unregister(hWnd, id);
  CloseIfUnused();
  return ok;
}

void DropWindowHotKeys(HWND hWnd) {
  g_set.DropWindow(hWnd);
  CloseIfUnused();
}

BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept) { return g_set.AcceptExtraModifiers(hWnd, id, accept); }

void AttachHotKeySink(EventSink* sink) { g_sink = sink; }

bool HotKeyKeyHeld(UINT vk) { return g_set.KeyHeld(vk); }

bool AnyHotKeyKeyHeld() { return g_set.AnyKeyHeld(); }

void SetHotKeyReleaseHandler(std::function<void()> handler) { g_set.OnKeyReleased(std::move(handler)); }

void ReleaseAllHotKeys() {
  g_set.UnbindAll();
  GuardBindings(g_set.HeldBindings());
  CloseEvents();
  g_port.Close();
}

std::vector<std::string> HeldHotKeyBindings() { return g_set.HeldBindings(); }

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
