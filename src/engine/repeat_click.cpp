// The repeat-click worker of modes 0 and 1.
#include <cstdint>

#include "engine/input_synthesis.h"
#include "engine/run_control.h"
#include "engine/send_trace.h"
#include "engine/tick_grid.h"
#include "platform/input.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr auto kTick = std::chrono::milliseconds(10);

// Sets the packet to a click as the dialog stands now. Mode 0 clicks where the pointer is at that
// moment, with the buttons alone: a position read before the click would move the pointer back
// from wherever the user took it meanwhile.
void Aim(CTaporaDlg* dlg, INPUT& packet) {
  constexpr DWORD kPosition = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  const DWORD buttons = RepeatClickFlags(dlg->m_nButton) & ~kPosition;
  const int mode = dlg->m_nMode;
  if (mode == kModeCursorClick) {
    packet.mi.dwFlags = buttons;
    packet.mi.dx = 0;
    packet.mi.dy = 0;
  } else if (mode == kModeFixedClick) {
    packet.mi.dwFlags = buttons | kPosition;
    packet.mi.dx = ScaleToAbsolute(dlg->m_nFixedX.load(), Axis::X);
    packet.mi.dy = ScaleToAbsolute(dlg->m_nFixedY.load(), Axis::Y);
  } else {
    // A mode with no position of its own, chosen during the run: the last click's stays, or none.
    packet.mi.dwFlags = buttons | (packet.mi.dwFlags & kPosition);
  }
}
}  // namespace

UINT RepeatClickProc(void*) {
  CTaporaDlg* dlg = g_pMainDlg;
  WorkerRun run("tapora-click");
  if (!WaitForStartKeysUp()) return 0;
  INPUT packet = MousePacket(0, 0, 0);
  // The loop wakes on an absolute grid of ticks, so the errors of single sleeps do not add up.
  // counter is the number of ticks since the last click's grid point; a click falls due where it
  // comes back to 0. The grid starts at the first click, once the thread's first calls to the
  // desktop have set up what they need.
  UINT counter = 0;
  bool due = true;
  TickGrid grid(kTick);
  for (;;) {
    if (due) {
      send_trace::Woke();
      Aim(dlg, packet);
      if (!grid.Started()) grid.Start();
      SendPacket(packet);
      if (dlg->m_nClickType == 1) SendPacket(packet);
    }
    // A new interval takes effect at the next click; 0 (set by Start during a run) clicks no more.
    const UINT interval = dlg->m_nInterval;
    ++counter;
    if (interval != 0 && counter >= interval) counter = 0;
    const std::uint64_t missed = grid.WaitNext();
    if (g_bRunning == 0) return 0;
    due = counter == 0;

    // Late by a whole tick or more (a busy or suspended host): the ticks missed are not fired back
    // to back. If a click fell due among them it goes out once, now, and the loop goes on from the
    // next grid point.
    if (missed > 0 && interval != 0) {
      const std::uint64_t toNextClick = counter == 0 ? 0 : interval - counter;
      due = toNextClick <= missed;
      counter = static_cast<UINT>((counter + missed) % interval);
    }
  }
}
