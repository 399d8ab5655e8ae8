// The platform's functions, answered by the simulated desktop and scheduler.
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/last_error.h"
#include "platform/common/hook_chain.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_hooks.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/events.h"
#include "platform/hotkeys.h"
#include "platform/sim/sim_scheduler.h"
#include "platform/sim/sim_timing.h"
#include "platform/desktop.h"
#include "platform/key_repeat.h"
#include "platform/thread.h"
#include "platform/thread_timing.h"

using platform::sim::Desktop;
using platform::sim::Keyboard;
using platform::sim::Scheduler;

UINT SendInput(UINT cInputs, const INPUT* pInputs, int cbSize) {
  if (pInputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) return 0;
  UINT sent = 0;
  while (sent < cInputs && Desktop::Get().Inject(pInputs[sent])) ++sent;
  if (sent < cInputs) SetLastError(ERROR_DEVICE_NOT_CONNECTED);
  const platform::MonoTime cost = Desktop::Get().InjectCost();
  Scheduler& s = Scheduler::Get();
  if (cost.count() > 0 && !s.HoldsWindowThread()) s.SleepUntil(s.Now() + cost);
  return sent;
}

int GetSystemMetrics(int nIndex) { return Desktop::Get().Metric(nIndex); }

BOOL GetCursorPos(POINT* lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  const platform::MonoTime cost = Desktop::Get().CursorReadCost();
  Scheduler& s = Scheduler::Get();
  // The wait comes before the reading, so a worker gets the position at the end of the round trip,
  // including moves made while it slept.
  if (cost.count() > 0 && !s.HoldsWindowThread()) s.SleepUntil(s.Now() + cost);
  const std::optional<POINT> cursor = Desktop::Get().CursorPos();
  if (!cursor) return FALSE;
  *lpPoint = *cursor;
  return TRUE;
}

// The count is the scheduler's start tick plus the whole virtual milliseconds, and wraps as a
// DWORD: a start of 0xFFFFFFF0 gives 0x10 after 32 ms.
DWORD GetTickCount() { return Scheduler::Get().TickCount(); }

void Sleep(DWORD dwMilliseconds) {
  Scheduler& s = Scheduler::Get();
  // Sleep(0) returns at once, as its deadline is already reached. On the window thread the
  // scheduler reports a failure instead of sleeping.
  s.SleepUntil(s.Now() + std::chrono::milliseconds(dwMilliseconds));
}

namespace platform {

MonoTime MonotonicNow() { return Scheduler::Get().Now(); }

// Virtual time stops at each wake time in turn, so a worker resumes with the clock exactly at its
// deadline. A deadline already past returns at once.
void SleepUntil(MonoTime deadline) { Scheduler::Get().SleepUntil(deadline); }

// The body does not begin here: the scheduler holds the new thread until the test advances time.
std::unique_ptr<ThreadHandle> StartThread(std::function<void()> body) {
  return Scheduler::Get().Start(std::move(body));
}

}  // namespace platform

namespace platform {

bool OpenDesktop(std::string* why) {
  if (why != nullptr) why->clear();
  return true;
}

// The simulated desktop outlives no process: nothing to guard, nothing to give back.
void CloseDesktop() {}

bool WaylandSession() { return sim::Desktop::Get().CurrentSession().wayland; }

ToolkitPlatform ToolkitPlatformNeeded() { return {"xcb", false}; }

bool InputReachesNativeWindows() { return sim::Desktop::Get().CurrentSession().reachesNativeWindows; }

std::string DesktopName() { return sim::Desktop::Get().CurrentSession().name; }

bool InputRecordingAvailable(std::string* why) {
  if (sim::Desktop::Get().InputRecordingAvailable()) return true;
  if (why != nullptr) *why = "recording is not available on this simulated desktop";
  return false;
}


bool GlobalHotKeysAvailable() { return sim::Desktop::Get().GlobalHotKeysAvailable(); }

bool EveryKeyStateReadable() { return sim::Desktop::Get().EveryKeyStateReadable(); }

bool AnyKeyDown() { return Keyboard::Get().AnyKeyDown(); }

}  // namespace platform

// Sets just the high bit, which means down now. The answer comes from the simulated keyboard, so
// keys the program injects, which Desktop tracks, do not show up here.
SHORT GetAsyncKeyState(int vKey) { return static_cast<SHORT>(Keyboard::Get().KeyDown(vKey) ? 0x8000 : 0); }

// The simulated keyboard delivers hotkeys on the window thread directly: it watches no descriptor.
BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  // Checked before the keyboard is asked, so no registration is left behind when the desktop has
  // no hotkeys.
  if (!Desktop::Get().GlobalHotKeysAvailable()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return Keyboard::Get().Register(hWnd, id, fsModifiers, vk);
}

BOOL UnregisterHotKey(HWND hWnd, int id) { return Keyboard::Get().Unregister(hWnd, id); }

namespace platform {

void DropWindowHotKeys(HWND hWnd) { Keyboard::Get().DropWindow(hWnd); }

// Its hotkeys go by key alone.
void NameHotKey(HWND, int, const char*) {}

BOOL AcceptExtraModifiers(HWND hWnd, int id, bool accept) { return Keyboard::Get().AcceptExtraModifiers(hWnd, id, accept); }

// The sink is kept as a plain pointer and must stay alive while attached. With null attached,
// pressing a hotkey delivers nothing and reports false.
void AttachEventSink(EventSink* sink) { Keyboard::Get().Attach(sink); }

}  // namespace platform

// Hooks and the capture; in this file with every other entry point so that whatever links one links all.
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  // Refused before Install runs, so a scripted hook failure stays in place for a later attempt.
  if (!platform::sim::Desktop::Get().InputRecordingAvailable()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return platform::sim::Hooks::Get().Install(idHook, lpfn, hmod, dwThreadId);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) { return platform::sim::Hooks::Get().Remove(hhk); }

// Goes straight to the chain, which knows the order of the hooks; stopping events does not affect
// a call already being passed along.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  return platform::HookChain::Get().CallNext(hhk, nCode, wParam, lParam);
}

namespace platform {

bool SuppressSyntheticKeyRepeat() { return Desktop::Get().SuppressKeyRepeat(); }

void RestoreSyntheticKeyRepeat() { Desktop::Get().RestoreKeyRepeat(); }

// Delivers what is queued before it returns, so hook procedures may run inside this call.
void StopHookEvents() { sim::Hooks::Get().Stop(); }

bool CapturePointer(ReleaseHandler onRelease) { return sim::Hooks::Get().Capture(std::move(onRelease)); }

// May be called from within the release handler, because ReleaseButton runs a copy of it.
void ReleasePointer() { sim::Hooks::Get().ReleaseCapture(); }

}  // namespace platform

namespace platform {

// The timing workers' scheduling, answered from the script.
Scheduling BeginTimedRun(const char* threadName) { return sim::Timing::Get().Begin(threadName); }
void EndTimedRun() { sim::Timing::Get().End(); }
void KeepTimerSlack() { sim::Timing::Get().KeepTimerSlack(); }
void LimitRealtimeRuntime() { sim::Timing::Get().LimitRuntime(); }
void DropRealtime() { sim::Timing::Get().DropRealtime(); }

}  // namespace platform
