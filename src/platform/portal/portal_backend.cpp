// The portal backend as one table. It serves KDE Plasma and GNOME; on any other desktop it runs
// only when TAPORA_BACKEND names it, until it has been tried there.
#include "platform/portal/portal_backend.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/common/hook_chain.h"
#include "platform/desktop.h"
#include "platform/last_error.h"
#include "platform/portal/current_desktop.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_desktop.h"
#include "platform/portal/remote_desktop.h"

namespace platform::portal {
namespace {

// The one state of the backend, from Open to Close. A process that ends without Close leaves the
// rest to the portal, which ends the session with the connection.
PortalDesktop* g_desktop = nullptr;

constexpr std::uint32_t kKeyboardAndPointer = RemoteDesktop::kKeyboard | RemoteDesktop::kPointer;

bool Named() {
  const char* forced = std::getenv("TAPORA_BACKEND");
  return forced != nullptr && std::strcmp(forced, "portal") == 0;
}

bool Probe(std::string* why) {
  if (!Named() && !CurrentDesktopIs("KDE") && !GnomeDesktop()) {
    if (why != nullptr) {
      *why = "the portal backend runs by itself only on KDE Plasma and GNOME (TAPORA_BACKEND=portal names it)";
    }
    return false;
  }
  if (!WaylandSession()) {
    if (why != nullptr) *why = "not a Wayland session (neither WAYLAND_DISPLAY nor XDG_SESSION_TYPE=wayland is set)";
    return false;
  }
  const std::unique_ptr<PortalBus> bus = PortalBus::Open(why);
  if (!bus) return false;
  const std::uint32_t types = bus->U32Property(RemoteDesktop::kInterface, "AvailableDeviceTypes").value_or(0);
  if ((types & kKeyboardAndPointer) != kKeyboardAndPointer) {
    if (why != nullptr) *why = "the desktop portal offers no remote pointer and keyboard";
    return false;
  }
  return true;
}

bool Open(std::string* why) {
  std::unique_ptr<PortalDesktop> desktop = PortalDesktop::Open(why);
  if (!desktop) return false;
  g_desktop = desktop.release();
  return true;
}

void Close() {
  delete g_desktop;
  g_desktop = nullptr;
}

// The desktop's own name for the line the program writes at start.
const char* CurrentDesktop() {
  static const std::string name = [] {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::string first = value != nullptr ? value : "";
    return first.substr(0, first.find(':'));
  }();
  return name.c_str();
}

UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize) {
  if (pInputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) return 0;
  if (g_desktop == nullptr) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return 0;
  }
  return g_desktop->SendInput(cInputs, pInputs);
}

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
      return g_desktop != nullptr ? g_desktop->ScreenMetric(nIndex) : 0;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

BOOL NotSupported() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL NotConnected() {
  SetLastError(ERROR_DEVICE_NOT_CONNECTED);
  return FALSE;
}

}  // namespace

const desktop::BackendTable& Backend() {
  static const desktop::BackendTable table{
      .name = "portal",
      .Probe = Probe,
      .Open = Open,
      .AttachEventSink = [](EventSink* sink) { if (g_desktop != nullptr) g_desktop->AttachEventSink(sink); },
      .Close = Close,
      .Toolkit = [] { return ToolkitPlatform{"wayland", true}; },
      .ReachesNativeWindows = [] { return true; },
      .DesktopName = CurrentDesktop,
      // Only what this program holds can be read.
      .EveryKeyStateReadable = [] { return false; },
      .GlobalHotKeysAvailable = [] { return g_desktop != nullptr && g_desktop->HotKeysAvailable(); },
      .InputRecordingAvailable =
          [](std::string* why) {
            if (why != nullptr) {
              *why = "recording is not available in this Wayland session (no way to observe other programs' buttons "
                     "and keys)";
            }
            return false;
          },
      .SendInput = SendInput,
      .GetSystemMetrics = GetSystemMetrics,
      // Only a pick knows where the pointer is; nothing else of the program reads it.
      .GetCursorPos =
          [](POINT* lpPoint) {
            const std::optional<POINT> captured = g_desktop != nullptr ? g_desktop->CapturedPosition() : std::nullopt;
            if (lpPoint == nullptr || !captured) return NotSupported();
            *lpPoint = *captured;
            return TRUE;
          },
      .GetAsyncKeyState =
          [](int vKey) { return static_cast<SHORT>(g_desktop != nullptr && g_desktop->Holds(vKey) ? 0x8000 : 0); },
      .AnyKeyDown = [] { return g_desktop != nullptr && g_desktop->HoldsAny(); },
      .CapturePointer =
          [](ReleaseHandler onRelease) {
            if (g_desktop == nullptr) {
              SetLastError(ERROR_DEVICE_NOT_CONNECTED);
              return false;
            }
            return g_desktop->CapturePointer(std::move(onRelease));
          },
      .ReleasePointer =
          [] {
            if (g_desktop != nullptr) g_desktop->ReleasePointer();
          },
      .SetWindowsHookExA =
          [](int, HOOKPROC, HINSTANCE, DWORD) -> HHOOK {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
          },
      .UnhookWindowsHookEx =
          [](HHOOK) {
            SetLastError(ERROR_INVALID_HOOK_HANDLE);
            return FALSE;
          },
      .CallNextHookEx = [](HHOOK hhk, int nCode, WPARAM wParam,
                           LPARAM lParam) { return HookChain::Get().CallNext(hhk, nCode, wParam, lParam); },
      .StopHookEvents = [] {},
      .RegisterHotKey =
          [](HWND hWnd, int id, UINT fsModifiers, UINT vk) {
            return g_desktop != nullptr ? g_desktop->RegisterHotKey(hWnd, id, fsModifiers, vk) : NotConnected();
          },
      .UnregisterHotKey =
          [](HWND hWnd, int id) { return g_desktop != nullptr ? g_desktop->UnregisterHotKey(hWnd, id) : NotConnected(); },
      .DropWindowHotKeys =
          [](HWND hWnd) {
            if (g_desktop != nullptr) g_desktop->DropWindowHotKeys(hWnd);
          },
      .AcceptExtraModifiers =
          [](HWND hWnd, int id, bool accept) {
            return g_desktop != nullptr ? g_desktop->AcceptExtraModifiers(hWnd, id, accept) : FALSE;
          },
      .NameHotKey =
          [](HWND hWnd, int id, const char* name) {
            if (g_desktop != nullptr && name != nullptr) g_desktop->NameHotKey(hWnd, id, name);
          },
      .SuppressSyntheticKeyRepeat = [] { return g_desktop != nullptr && g_desktop->SuppressKeyRepeat(); },
      .RestoreSyntheticKeyRepeat =
          [] {
            if (g_desktop != nullptr) g_desktop->RestoreKeyRepeat();
          },
  };
  return table;
}

}  // namespace platform::portal
