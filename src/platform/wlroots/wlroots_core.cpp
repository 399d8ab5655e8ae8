// SendInput, GetSystemMetrics and the key state of our own keyboard on wlroots: the virtual pointer
// moves over the bounding box of all outputs in logical coordinates, the virtual keyboard types on
// the seat's keymap.
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/common/button_steps.h"
#include "platform/common/send_each.h"
#include "platform/common/vk_keysym.h"
#include "platform/last_error.h"
#include "platform/wlroots/virtual_devices.h"
#include "platform/wlroots/wlroots_core.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace platform::wlroots {

namespace {

// The pick's overlays need our virtual pointer: a seat without input devices has no pointer until it
// gives it one, and sway 1.10 gives a still pointer to a new surface only once it moves.
wayland::PointerCapture::Hooks CaptureHooks(InputConnection& input) {
  return {
      .prepare = [&input] { input.Lock().Devices(); },
      .nudge =
          [&input] {
            InputConnection::Locked locked = input.Lock();
            if (VirtualDevices* devices = locked.ExistingDevices()) devices->Nudge();
          },
  };
}

bool InjectMouse(Client& client, VirtualDevices& devices, const MOUSEINPUT& mi) {
  if (mi.dwFlags & MOUSEEVENTF_MOVE) {
    if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      const std::vector<OutputRect> layout = client.Layout();
      const std::optional<POINT> pixel = AbsoluteToPrimaryPixels(layout, mi.dx, mi.dy);
      const std::optional<AbsoluteMotion> motion = pixel ? MotionTo(layout, *pixel) : std::nullopt;
      if (!motion || !devices.MoveTo(*motion)) return false;
    } else if (!devices.MoveBy(mi.dx, mi.dy)) {
      return false;
    }
  }
  for (const ButtonStep& step : kButtonSteps) {
    if ((mi.dwFlags & step.flag) && !devices.Button(step.button, step.down)) return false;
  }
  return true;
}

bool InjectKey(VirtualDevices& devices, const KEYBDINPUT& ki) {
  const std::uint32_t keycode = devices.KeycodeFor(static_cast<std::uint32_t>(VkToKeysym(ki.wVk)));
  if (keycode == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return devices.Key(keycode, (ki.dwFlags & KEYEVENTF_KEYUP) == 0);
}

}  // namespace

WlrootsCore::WlrootsCore(const SinkSlot& sink, WlrootsGuardian& guardian)
    : input_(guardian), capture_(sink, CaptureHooks(input_)) {}

bool CompositorOffersInjection(std::string* missing) {
  std::string why;
  const std::unique_ptr<Client> client = Client::Open(&why, /*globalsOnly=*/true);
  if (client) {
    const std::pair<bool, const char*> needs[] = {
        {client->seat != nullptr, "wl_seat"},
        {client->compositor != nullptr, "wl_compositor"},
        {client->shm != nullptr, "wl_shm"},
        {client->Offers(zwlr_virtual_pointer_manager_v1_interface.name), "zwlr_virtual_pointer_manager_v1"},
        {client->Offers(zwp_virtual_keyboard_manager_v1_interface.name), "zwp_virtual_keyboard_manager_v1"},
        {client->layerShell != nullptr, "zwlr_layer_shell_v1"},
        {client->xdgOutputManager != nullptr, "zxdg_output_manager_v1"},
    };
    why.clear();
    for (const auto& [offered, name] : needs) {
      if (!offered) {
        why = std::string("no ") + name;
        break;
      }
    }
  }
  if (missing != nullptr) *missing = why;
  return client && why.empty();
}

UINT WlrootsCore::SendInput(UINT cInputs, const INPUT* pInputs, int cbSize) {
  if (pInputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) return 0;
  InputConnection::Locked locked = input_.Lock();
  VirtualDevices* devices = locked.Devices();
  if (devices == nullptr) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return 0;
  }
  return SendEach(
      cInputs, pInputs, [&](const MOUSEINPUT& mi) { return InjectMouse(*locked.client(), *devices, mi); },
      [&](const KEYBDINPUT& ki) { return InjectKey(*devices, ki); });
}

int WlrootsCore::GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      InputConnection::Locked locked = input_.Lock();
      if (locked.client() == nullptr) return 0;
      const std::optional<OutputRect> primary = PrimaryOutput(locked.client()->Layout());
      if (!primary) return 0;
      return nIndex == SM_CXSCREEN ? primary->width : primary->height;
    }
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

SHORT WlrootsCore::OurKeyboardHolds(int vKey) {
  InputConnection::Locked locked = input_.Lock();
  VirtualDevices* devices = locked.ExistingDevices();
  if (devices == nullptr) return 0;
  KeySymValue keysyms[2] = {VkToKeysym(static_cast<WORD>(vKey)), 0};
  if (vKey == VK_CONTROL) keysyms[1] = XKB_KEY_Control_R;
  for (const KeySymValue keysym : keysyms) {
    if (devices->Holds(devices->KeycodeFor(static_cast<std::uint32_t>(keysym)))) return static_cast<SHORT>(0x8000);
  }
  return 0;
}

bool WlrootsCore::OurKeyboardHoldsAnyKey() {
  InputConnection::Locked locked = input_.Lock();
  VirtualDevices* devices = locked.ExistingDevices();
  return devices != nullptr && devices->HoldsAnyKey();
}

void WlrootsCore::MakeInputDevices() {
  InputConnection::Locked locked = input_.Lock();
  locked.Devices();
}

void WlrootsCore::ReleaseHeldInput() {
  InputConnection::Locked locked = input_.Lock();
  if (VirtualDevices* devices = locked.ExistingDevices()) devices->ReleaseAll();
}

void WlrootsCore::AssertOwnModifiers() {
  InputConnection::Locked locked = input_.Lock();
  if (VirtualDevices* devices = locked.Devices()) devices->SendModifiers();
}

HHOOK SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

bool InputRecordingAvailable(std::string* why) {
  if (why != nullptr) {
    *why = "recording is not available in this Wayland session (no way to observe other programs' buttons and keys)";
  }
  return false;
}

}  // namespace platform::wlroots
