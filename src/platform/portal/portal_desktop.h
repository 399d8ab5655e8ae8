// The portal backend's state, one object from Open to Close: the session bus, the RemoteDesktop
// session, what our input holds down, and the sink the window thread reports through. Any thread:
// one lock serialises the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/events.h"
#include "platform/input.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"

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
  bool Holds(int vKey);
  bool HoldsAny();

 private:
  PortalDesktop() = default;
  bool InjectMouse(const MOUSEINPUT& mi);
  bool InjectKey(const KEYBDINPUT& ki);
  void ReleaseHeld();

  std::mutex mu_;
  std::unique_ptr<PortalBus> bus_;
  std::unique_ptr<RemoteDesktop> session_;
  EventSink* sink_ = nullptr;
  bool closed_ = false;  // by the desktop, from outside
  std::set<std::uint32_t> keysHeld_;     // keysyms
  std::set<int> buttonsHeld_;            // Linux button codes
};

}  // namespace platform::portal
