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
// Mode 0 reads the cursor this long before its click is due: the X server's answer, which can take
// milliseconds when the machine is busy, then does not delay the click.
constexpr auto kAimLead = std::chrono::milliseconds(3);

// Sets the packet to a click as the dialog stands now. False when there is nothing to click at: in
// mode 0 a cursor that cannot be read skips the click, as a guessed position could be a hot corner.
// Where reading the cursor takes tens of milliseconds, mode 0 clicks where the pointer is with the
// buttons alone: the click lands on the same spot, on time.
bool Aim(CTaporaDlg* dlg, INPUT& packet, bool cursorReadIsCheap) {
  packet.mi.dwFlags = RepeatClickFlags(dlg->m_nButton);
  const int mode = dlg->m_nMode;
  if (mode == kModeCursorClick && !cursorReadIsCheap) {
    packet.mi.dwFlags &= ~(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    packet.mi.dx = 0;
    packet.mi.dy = 0;
  } else if (mode == kModeCursorClick) {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return false;
    packet.mi.dx = ScaleToAbsolute(cursor.x, Axis::X);
    packet.mi.dy = ScaleToAbsolute(cursor.y, Axis::Y);
  } else if (mode == kModeFixedClick) {
    packet.mi.dx = ScaleToAbsolute(dlg->m_nFixedX.load(), Axis::X);
    packet.mi.dy = ScaleToAbsolute(dlg->m_nFixedY.load(), Axis::Y);
  }
  return true;
}
}  // namespace

UINT RepeatClickProc(void*) {
  CTaporaDlg* dlg = g_pMainDlg;
  WorkerRun run("tapora-click");
  if (!WaitForStartKeysUp()) return 0;
  INPUT packet = MousePacket(0, 0, 0);
  const bool cursorReadIsCheap = platform::CursorReadIsCheap();
  // The loop wakes on an absolute grid of ticks, so the errors of single sleeps do not add up.
  // counter is the number of ticks since the last click's grid point; a click falls due where it
  // comes back to 0. The grid starts at the first click, once the thread's first calls to the
  // desktop have set up what they need.
  UINT counter = 0;
  bool due = true;
  TickGrid grid(kTick);
  bool aimedAhead = false;
  bool aimed = false;
  for (;;) {
    if (due) {
      send_trace::Woke();
      if (!aimedAhead) aimed = Aim(dlg, packet, cursorReadIsCheap);
      if (!grid.Started()) grid.Start();
      if (aimed) {
        SendPacket(packet);
        if (dlg->m_nClickType == 1) SendPacket(packet);
      }
    }
    // A new interval takes effect at the next click; 0 (set by Start during a run) clicks no more.
    const UINT interval = dlg->m_nInterval;
    ++counter;
    if (interval != 0 && counter >= interval) counter = 0;
    aimedAhead = counter == 0 && interval != 0 && cursorReadIsCheap && dlg->m_nMode == kModeCursorClick;
    if (aimedAhead) {
      grid.SleepUntilAhead(kAimLead);
      if (g_bRunning == 0) return 0;
      aimed = Aim(dlg, packet, cursorReadIsCheap);
    }
    const std::uint64_t missed = grid.WaitNext();
    if (g_bRunning == 0) return 0;
    due = counter == 0;

    // Late by a whole tick or more (a busy or suspended host): the ticks missed are not fired back
    // to back. If a click fell due among them it goes out once, now, and the loop goes on from the
    // next grid point.
    if (missed > 0) aimedAhead = false;  // a position read that long ago is read again
    if (missed > 0 && interval != 0) {
      const std::uint64_t toNextClick = counter == 0 ? 0 : interval - counter;
      due = toNextClick <= missed;
      counter = static_cast<UINT>((counter + missed) % interval);
    }
  }
}
