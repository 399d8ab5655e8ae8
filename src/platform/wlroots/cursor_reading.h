// GetCursorPos on wlroots: where the pick last saw the pointer, else a transient overlay on the
// backend's connection (tens of milliseconds): a surface that appears under the pointer is entered
// with the pointer's surface-local position.
#pragma once

#include "platform/types.h"
#include "platform/wayland_client/pointer_overlay.h"

namespace platform::wlroots {

class InputConnection;

BOOL ReadCursorPos(const wayland::PointerCapture& capture, InputConnection& input, POINT* lpPoint);

}  // namespace platform::wlroots
