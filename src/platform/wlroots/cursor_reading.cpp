#include "platform/wlroots/cursor_reading.h"

#include <chrono>
#include <optional>

#include "platform/wlroots/virtual_devices.h"

namespace platform::wlroots {

BOOL ReadCursorPos(const wayland::PointerCapture& capture, InputConnection& input, POINT* lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  if (const std::optional<POINT> captured = capture.Position()) {
    *lpPoint = *captured;
    return TRUE;
  }
  InputConnection::Locked locked = input.Lock();
  if (locked.client() == nullptr) return FALSE;
  Client& client = *locked.client();
  // A seat without input devices has no pointer until our own virtual pointer gives it one.
  locked.Devices();
  if (client.Pointer() == nullptr || client.layerShell == nullptr) return FALSE;
  std::optional<POINT> position;
  {
    wayland::OverlaySet overlays(client, false);
    if (overlays.Empty() || !overlays.Map()) return FALSE;
    if (VirtualDevices* devices = locked.ExistingDevices(); devices != nullptr && !overlays.Position()) {
      devices->Nudge();
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
    while (!overlays.Position()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !client.DispatchFor(static_cast<int>(left))) break;
    }
    position = overlays.Position();
  }
  // The window that had the pointer before the overlays gets it back.
  if (VirtualDevices* devices = locked.ExistingDevices()) devices->Nudge();
  if (!position) return FALSE;
  *lpPoint = *position;
  return TRUE;
}

}  // namespace platform::wlroots
