#include "platform/x11/x11_backend.h"

namespace platform::x11 {

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .kind = DesktopKind::kX11,
      .Available = DisplayAvailable,
      .StartGuardian = StartGuardian,
      .DismissGuardian = DismissGuardian,
      .AttachEventSink = AttachEventSink,
      .SendInput = SendInput,
      .GetSystemMetrics = GetSystemMetrics,
      .GetCursorPos = GetCursorPos,
      .GetAsyncKeyState = GetAsyncKeyState,
      .AnyKeyDown = AnyKeyDown,
      .CapturePointer = CapturePointer,
      .ReleasePointer = ReleasePointer,
      .InputRecordingAvailable = [](std::string*) { return true; },
      .SetWindowsHookExA = SetWindowsHookExA,
      .UnhookWindowsHookEx = UnhookWindowsHookEx,
      .CallNextHookEx = CallNextHookEx,
      .StopHookEvents = StopHookEvents,
      .RegisterHotKey = RegisterHotKey,
      .UnregisterHotKey = UnregisterHotKey,
      .DropWindowHotKeys = DropWindowHotKeys,
      .AcceptExtraModifiers = AcceptExtraModifiers,
      .GlobalHotKeysAvailable = [] { return true; },
      .SuppressSyntheticKeyRepeat = SuppressSyntheticKeyRepeat,
      .RestoreSyntheticKeyRepeat = RestoreSyntheticKeyRepeat,
  };
  return table;
}

}  // namespace platform::x11
