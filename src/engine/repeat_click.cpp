// The repeat-click worker of modes 0 and 1.
#include <cstdint>

#include "engine/input_synthesis.h"
#include "engine/run_control.h"
#include "platform/clock.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr auto kTick = std::chrono::milliseconds(10);
// A loop that falls behind catches up, so that no click is lost to a short stall of the host; after
// a stall longer than this (a suspended machine) it skips the missed ticks instead of firing them
// all at once, and keeps to its grid.
constexpr auto kMaxLag = std::chrono::seconds(1);
}  // namespace

UINT RepeatClickProc(void*) {
  CTaporaDlg* dlg = g_pMainDlg;
  UINT counter = 0;
  if (!WaitForStartKeysUp()) return 0;
  INPUT packet = MousePacket(0, 0, 0);
  // Every tick ends at an absolute deadline, so the errors of single sleeps do not add up. The
  // schedule starts at the first send, after the thread's first call to the desktop has set up
  // what it needs.
  platform::MonoTime deadline{};
  bool scheduled = false;
  for (;;) {
    if (counter == 0) {
      POINT cursor{};
      GetCursorPos(&cursor);
      packet.mi.dwFlags = RepeatClickFlags(dlg->m_nButton);
      const int mode = dlg->m_nMode;
      if (mode == kModeCursorClick) {
        packet.mi.dx = ScaleToAbsolute(cursor.x, Axis::X);
        packet.mi.dy = ScaleToAbsolute(cursor.y, Axis::Y);
      } else if (mode == kModeFixedClick) {
        packet.mi.dx = ScaleToAbsolute(dlg->m_nFixedX.load(), Axis::X);
        packet.mi.dy = ScaleToAbsolute(dlg->m_nFixedY.load(), Axis::Y);
      }
      if (!scheduled) {
        deadline = platform::MonotonicNow();
        scheduled = true;
      }
      SendPacket(packet);
      if (dlg->m_nClickType == 1) SendPacket(packet);
    }
    ++counter;
    // A new interval takes effect at the next click; 0 (set by Start during a run) clicks no more.
    const UINT interval = dlg->m_nInterval;
    if (interval != 0 && counter >= interval) counter = 0;

    deadline += kTick;
    const platform::MonoTime now = platform::MonotonicNow();
    if (now - deadline > kMaxLag) {
      const auto missed = (now - deadline + kTick - platform::MonoTime(1)) / kTick;  // up to the next tick
      deadline += missed * kTick;
      if (interval != 0) counter = static_cast<UINT>((counter + static_cast<std::uint64_t>(missed)) % interval);
    }
    platform::SleepUntil(deadline);
    if (g_bRunning == 0) return 0;
  }
}
