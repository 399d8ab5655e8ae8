// The wait of a run begun by the start hotkey for its keys to be let go.
#include <chrono>

#include "engine/run_control.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr auto kSlice = std::chrono::milliseconds(10);
constexpr auto kLongest = std::chrono::seconds(1);

bool Down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }
}  // namespace

bool WaitForStartKeysUp() {
  const UINT key = g_pMainDlg->m_nRunHotKey;
  if (key == 0) return g_bRunning == 1;
  const platform::MonoTime until = platform::MonotonicNow() + kLongest;
  while (g_bRunning == 1) {
    if ((!Down(VK_CONTROL) && !Down(static_cast<int>(key))) || platform::MonotonicNow() >= until) {
      // The run's time base starts now, not at the press.
      g_pMainDlg->m_dwStartTick = GetTickCount();
      return true;
    }
    platform::SleepUntil(platform::MonotonicNow() + kSlice);
  }
  return false;
}
