// The Wayland backend's twins of the platform's input, cursor and capture functions (same
// signatures and contracts as in platform/*.h), for wlroots compositors: a piece of the backend's
// state. The program reaches them through the backend table.
#pragma once
#include <string>
#include <utility>

#include "platform/capture.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/wayland_client/event_sink_slot.h"
#include "platform/wayland_client/pointer_overlay.h"
#include "platform/wlroots/cursor_reading.h"
#include "platform/wlroots/virtual_devices.h"

namespace platform::wlroots {

using wayland::SinkSlot;

class WlrootsGuardian;

class WlrootsCore {
 public:
  // The devices tell the guardian what they hold; the capture watches its connection through sink.
  WlrootsCore(const SinkSlot& sink, WlrootsGuardian& guardian);

  // input.h; any thread.
  UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize);
  int GetSystemMetrics(int nIndex);
  // Costs a transient overlay (tens of milliseconds) unless a capture is active.
  BOOL GetCursorPos(POINT* lpPoint) { return ReadCursorPos(capture_, input_, lpPoint); }
  // 0x8000 while the backend's own virtual keyboard holds the key (VK_CONTROL: either Ctrl); other
  // programs' keys cannot be seen.
  SHORT OurKeyboardHolds(int vKey);
  bool OurKeyboardHoldsAnyKey();
  // Releases every key and button the virtual devices hold, latest first.
  void ReleaseHeldInput();
  // Makes the modifiers of our own keyboard those that clients see from now on: a hotkey's
  // modifiers, still held on the user's keyboard once its key is up, would otherwise go with the
  // next click.
  void AssertOwnModifiers();
  // Makes the virtual pointer and keyboard now, as the program starts, rather than at the first
  // event.
  void MakeInputDevices();

  // capture.h; window thread.
  bool CapturePointer(ReleaseHandler onRelease) { return capture_.Begin(std::move(onRelease)); }
  void ReleasePointer() { capture_.End(); }

  // The backend's connection and its devices, for what the platform's functions do not reach.
  InputConnection& Input() { return input_; }

 private:
  InputConnection input_;
  // Ended before the connection it nudges through goes.
  wayland::PointerCapture capture_;
};

// hooks.h: no protocol shows other clients' input, so no hook can be installed.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
bool InputRecordingAvailable(std::string* why);

// Whether the compositor offers virtual input, layer-shell and xdg-output: one registry round trip
// on a connection of its own. False with *missing naming the first absent global ("no
// zwlr_layer_shell_v1"), or the display that cannot be reached.
bool CompositorOffersInjection(std::string* missing);

}  // namespace platform::wlroots
