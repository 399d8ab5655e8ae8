// Hotkeys through sway's bindings (platform/hotkeys.h's behaviour for the wlroots backend), and the
// key state they let GetAsyncKeyState answer.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/wayland_client/event_sink_slot.h"
#include "platform/wlroots/sway_hotkey_set.h"
#include "platform/wlroots/sway_ipc.h"

namespace platform::wlroots {

using wayland::CallbackLifetime;
using wayland::SinkSlot;

class WlrootsGuardian;

// The command connection the hotkeys ask sway through, opened on demand.
class SwayConnectionPort : public SwayCommandPort {
 public:
  bool Run(const std::string& command, std::string* why) override;
  std::optional<std::vector<std::string>> ConfigCommands(std::string* why) override;
  std::optional<std::string> BindingMode() override;
  void Close() { conn_.reset(); }

 private:
  bool Open(std::string* why);
  std::unique_ptr<IpcConnection> conn_;
};

// The hotkeys, a piece of the backend's state: their bindings, and sway's two connections, commands
// on one, the binding and workspace events on the other, watched through the sink from the first
// registration until the last hotkey goes. The guardian follows every change of the bindings.
// Window thread.
class SwayHotKeys {
 public:
  SwayHotKeys(const SinkSlot& sink, WlrootsGuardian& guardian);
  // Closes the connections; the bindings are given back by ReleaseAll.
  ~SwayHotKeys();
  SwayHotKeys(const SwayHotKeys&) = delete;
  SwayHotKeys& operator=(const SwayHotKeys&) = delete;

  BOOL Register(HWND hWnd, int id, UINT fsModifiers, UINT vk);
  BOOL Unregister(HWND hWnd, int id);
  void DropWindow(HWND hWnd);
  BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept);

  // True between the press of a registered hotkey's key and its release (or the release of one of
  // its modifiers): all the key state there is to read on sway.
  bool KeyHeld(UINT vk) const { return set_.KeyHeld(vk); }
  bool AnyKeyHeld() const { return set_.AnyKeyHeld(); }

  // Called on the window thread each time a hotkey's key goes up.
  void OnKeyReleased(std::function<void()> handler) { set_.OnKeyReleased(std::move(handler)); }
  // Gives every binding back and closes the connections: the program ends.
  void ReleaseAll();

  // The unbindsym arguments of every binding held now (e.g. "--no-repeat Ctrl+F2").
  std::vector<std::string> HeldBindings() const { return set_.HeldBindings(); }

 private:
  bool OpenEvents();
  void ReadEvents();
  void CloseEvents();
  void CloseIfUnused();

  const SinkSlot& sink_;
  WlrootsGuardian& guardian_;
  SwayConnectionPort port_;
  SwayHotKeySet set_;
  std::unique_ptr<IpcConnection> events_;
  CallbackLifetime lifetime_;
};

// A guardian's undo over a fresh connection to $SWAYSOCK: unbinds each, but leaves a combination
// that the configuration binds by now (a reload has dropped ours, and it is the user's). False with
// *why when sway cannot be reached; bindings already gone count as done.
bool UnbindHotKeysAfterExit(const std::vector<std::string>& bindings, std::string* why);

}  // namespace platform::wlroots
