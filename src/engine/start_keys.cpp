// The wait of a run begun by the start hotkey, or from outside, for its keys to be let go.
#include <chrono>

#include "engine/run_control.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "ui/hotkey_keys.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr auto kSlice = std::chrono::milliseconds(10);
constexpr auto kLongest = std::chrono::seconds(1);
// Where the keys of the desktop's binding cannot be seen: long enough for a key combination to be
// let go after its command started, short enough not to be felt.
constexpr auto kUnseenKeys = std::chrono::milliseconds(300);

bool Down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Whether the keys that began the run are still held.
bool StartKeysHeld(UINT key) {
  if (key == kStartFromOutside) return platform::AnyKeyDown();
  return Down(VK_CONTROL) || Down(static_cast<int>(key));
}
}  // namespace

bool WaitForStartKeysUp() {
  const UINT key = g_pMainDlg->m_nRunHotKey;
  if (key == 0) return g_bRunning == 1;
  // A call from outside comes from a key binding of the desktop whose keys are unknown: wait for
  // every key where all can be seen, else a fixed while.
  const bool seen = key != kStartFromOutside || platform::EveryKeyStateReadable();
  const platform::MonoTime longest = seen ? platform::MonoTime(kLongest) : platform::MonoTime(kUnseenKeys);
  const platform::MonoTime until = platform::MonotonicNow() + longest;
  while (g_bRunning == 1) {
    if ((seen && !StartKeysHeld(key)) || platform::MonotonicNow() >= until) {
      // The run's time base starts now, not at the press.
      g_pMainDlg->m_dwStartTick = GetTickCount();
      return true;
    }
    platform::SleepUntil(platform::MonotonicNow() + kSlice);
  }
  return false;
}
