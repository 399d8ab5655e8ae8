// The Wayland backend's twins of the platform's public functions (same signatures and contracts as
// in platform/*.h), for wlroots compositors. The program reaches them through the backend table.
#pragma once
#include <string>

#include "platform/capture.h"
#include "platform/events.h"
#include "platform/hooks.h"
#include "platform/input.h"

namespace platform::wlroots {

// input.h
UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize);
int GetSystemMetrics(int nIndex);
// Costs a transient overlay (tens of milliseconds) unless a capture is active.
BOOL GetCursorPos(POINT* lpPoint);
// 0x8000 while the backend's own virtual keyboard holds the key (VK_CONTROL: either Ctrl); other
// programs' keys cannot be seen.
SHORT OurKeyboardHolds(int vKey);
bool OurKeyboardHoldsAnyKey();
// Releases every key and button the virtual devices hold, latest first. Any thread.
void ReleaseHeldInput();
// Makes the modifiers of our own keyboard those that clients see from now on: a hotkey's modifiers,
// still held on the user's keyboard once its key is up, would otherwise go with the next click.
void AssertOwnModifiers();
// Makes the virtual pointer and keyboard now, as the program starts, rather than at the first event.
void MakeInputDevices();

// capture.h
bool CapturePointer(ReleaseHandler onRelease);
void ReleasePointer();
// The sink that watches the capture's connection (events.h); window thread.
void AttachCaptureSink(EventSink* sink);

// hooks.h: no protocol shows other clients' input, so no hook can be installed.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
bool InputRecordingAvailable(std::string* why);

// Whether the compositor offers virtual input, layer-shell and xdg-output (wl_connection.h).
bool CompositorOffersInjection(std::string* missing);

}  // namespace platform::wlroots
