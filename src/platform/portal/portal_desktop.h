// The portal backend's state, one object from Open to Close: the RemoteDesktop session on a bus
// connection of its own (any thread: one lock serialises it), the hotkeys on another (window
// thread), the pick's overlays on a Wayland connection of their own (window thread), what our
// input holds down, and the sink the window thread reports through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/capture.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/portal/key_repeat_switch.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_guardian.h"
#include "platform/portal/portal_hotkeys.h"
#include "platform/portal/remote_desktop.h"
#include "platform/portal/screen_picture.h"
#include "platform/wayland_client/event_sink_slot.h"
#include "platform/wayland_client/pointer_overlay.h"

namespace platform::portal {

class PortalDesktop {
 public:
  // Starts the session (the consent dialog, where the desktop shows one, is up meanwhile).
  static std::unique_ptr<PortalDesktop> Open(std::string* why);
  // Gives back every key and button our input holds, then ends the session.
  ~PortalDesktop();

  void AttachEventSink(EventSink* sink);

  UINT SendInput(UINT cInputs, const INPUT* pInputs);
  int ScreenMetric(int nIndex);
  // Our own input's keys, and a hotkey's key between its press and release.
  bool Holds(int vKey);
  bool HoldsAny();

  // The desktop's key repeat (Plasma's, GNOME's) held back during a replay, and put back.
  bool SuppressKeyRepeat();
  void RestoreKeyRepeat();

  bool HotKeysAvailable();
  BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
  BOOL UnregisterHotKey(HWND hWnd, int id);
  void NameHotKey(HWND hWnd, int id, const std::string& name);
  void DropWindowHotKeys(HWND hWnd);
  BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept);

  // The pick (capture.h): the compositor's layer-shell overlays over every output, or where it has
  // none, fullscreen windows painting the screen as it was. Window thread.
  bool CapturePointer(ReleaseHandler onRelease);
  void ReleasePointer();
  // Where the pick last saw the pointer, while one is up; any thread.
  std::optional<POINT> CapturedPosition() const;

 private:
  PortalDesktop() = default;
  // A callback handed to the sink, which may run it after this object is gone (a call made
  // soon, a watch the toolkit still holds): it then does nothing.
  std::function<void()> Guarded(std::function<void()> fn) const;
  // What absolute coordinates span: the session's own idea, else the compositor's primary output.
  std::optional<Region> Screen() const;
  bool InjectMouse(const MOUSEINPUT& mi);
  bool InjectKey(const KEYBDINPUT& ki);
  void ReleaseHeld();
  // Reads the shortcuts' bus and reports what fired; window thread.
  void DispatchShortcuts();
  void DispatchShortcutsSoon();
  bool Injecting(UINT modifiers, UINT vk);
  // The desktop ended our session, or its input connection, from outside: no more input goes out,
  // and the window thread is woken to report it. Any thread, under mu_.
  void TakenBack(const char* why);
  // Window thread: gives back what our input held, through a session of its own (KWin 5.27
  // releases nothing of a closed session), then tells the sink.
  void ReportTakenBack();
  // After the desktop ended the session: what the guardian's record lists goes back through a
  // fresh session; false when some of it could not.
  bool GiveBackAfterClose();

  std::mutex mu_;
  std::unique_ptr<PortalBus> bus_;
  PortalGuardian guardian_;
  const std::unique_ptr<KeyRepeatSwitch> repeat_ = DesktopKeyRepeatSwitch();
  std::unique_ptr<RemoteDesktop> session_;
  std::optional<Region> layoutScreen_;
  std::unique_ptr<PortalBus> shortcutsBus_;
  std::unique_ptr<PortalHotKeys> hotkeys_;
  EventSink* sink_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // window thread
  bool closed_ = false;  // by the desktop, from outside
  std::string closedWhy_;
  bool closedReported_ = false;
  int closedWake_ = -1;  // eventfd: the window thread has a closing to report
  std::set<std::uint32_t> keysHeld_;     // keysyms
  std::set<int> buttonsHeld_;            // Linux button codes
  // The sink as the pick sees it (window thread); the pick goes before it. KWin gives a still
  // pointer to an overlay that appears under it, and back to the window below when it goes: the
  // pick needs no nudge. mutter has no layer-shell: its pick paints a screenshot, for which GNOME
  // asks the user once (that first answer may take a while).
  wayland::SinkSlot captureSink_;
  wayland::PointerCapture capture_{captureSink_,
                                   {.picture = [] { return TakeScreenPicture(std::chrono::seconds(30)); }}};
};

}  // namespace platform::portal
