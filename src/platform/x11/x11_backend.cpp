#include "platform/x11/x11_backend.h"

#include "platform/desktop.h"

namespace platform::x11 {
namespace {

bool Open(std::string*) {
  StartGuardian();
  return true;
}

// In a Wayland session the X server is XWayland: the window must be an X11 one whatever the
// session asks for, and the server sees no key held while a native window has the focus.
bool OwnX11Session() { return !WaylandSession(); }

}  // namespace

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .name = "x11",
      .Probe = DisplayAvailable,
      .Open = Open,
      .AttachEventSink = AttachEventSink,
      .Close = DismissGuardian,
      .Toolkit = [] { return ToolkitPlatform{"xcb", WaylandSession()}; },
      .ReachesNativeWindows = OwnX11Session,
      .DesktopName = [] { return ""; },
      .EveryKeyStateReadable = OwnX11Session,
      .GlobalHotKeysAvailable = [] { return true; },
      .InputRecordingAvailable = [](std::string*) { return true; },
      .SendInput = SendInput,
      .GetSystemMetrics = GetSystemMetrics,
      .GetCursorPos = GetCursorPos,
      .GetAsyncKeyState = GetAsyncKeyState,
      .AnyKeyDown = AnyKeyDown,
      .CapturePointer = CapturePointer,
      .ReleasePointer = ReleasePointer,
      .SetWindowsHookExA = SetWindowsHookExA,
      .UnhookWindowsHookEx = UnhookWindowsHookEx,
      .CallNextHookEx = CallNextHookEx,
      .StopHookEvents = StopHookEvents,
      .RegisterHotKey = RegisterHotKey,
      .UnregisterHotKey = UnregisterHotKey,
      .DropWindowHotKeys = DropWindowHotKeys,
      .AcceptExtraModifiers = AcceptExtraModifiers,
      .SuppressSyntheticKeyRepeat = SuppressSyntheticKeyRepeat,
      .RestoreSyntheticKeyRepeat = RestoreSyntheticKeyRepeat,
  };
  return table;
}

}  // namespace platform::x11
