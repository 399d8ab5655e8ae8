// The worker of mode 3: plays the sequence's clicks and pauses, every wait on one grid of 10 ms
// slices so that a pass lasts as long as its entries say.
#include <chrono>
#include <cstdint>

#include "engine/input_synthesis.h"
#include "engine/playback_input.h"
#include "engine/run_control.h"
#include "engine/send_trace.h"
#include "engine/tick_grid.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr auto kSlice = std::chrono::milliseconds(10);
constexpr UINT kRowHighlight = LVIS_SELECTED | LVIS_FOCUSED;
}  // namespace

UINT PlaySequenceProc(void*) {
  CTaporaDlg* dlg = g_pMainDlg;
  const std::vector<ActionRecord>& entries = g_playList;
  if (entries.empty()) {
    dlg->OnBnClickedStop();
    return 0;
  }
  WorkerRun run("tapora-play");
  if (!WaitForStartKeysUp()) return 0;
  PlaybackInput input(false);
  // The grid starts with the first send or wait, after the thread has set up its connection.
  TickGrid grid(kSlice);
  // A wait of `slices`, a test of the run flag after each; false when it was cleared. Slices the
  // loop missed while late count as waited; those that overran the wait are taken from the next
  // one when it is longer, so the clicks after a short stall keep their times. A longer stall is
  // dropped and shifts the rest: late clicks do not follow each other at once.
  std::uint64_t owed = 0;
  auto wait = [&](std::uint64_t slices) {
    if (!grid.Started()) grid.Start();
    if (slices == 0) return true;
    std::uint64_t waited = owed < slices ? owed : 0;
    while (waited < slices) {
      waited += 1 + grid.WaitNext();
      if (g_bRunning == 0) return false;
    }
    owed = waited - slices;
    return true;
  };
  for (;;) {
    const UINT index = g_nPlayIndex;
    if (index < entries.size()) {
      const ActionRecord& entry = entries[index];
      if (entry.delayOnly != 0) {
        if (!wait(entry.time)) return 0;
      } else {
        const INPUT packet = MousePacket(SequenceClickFlags(entry.message), ScaleToAbsolute(entry.x, Axis::X),
                                         ScaleToAbsolute(entry.y, Axis::Y));
        // The row follows when the window thread gets to it; the clicks do not wait for that.
        dlg->InvokeLater([dlg, index] {
          dlg->m_listSequence.SetItemState(static_cast<int>(index), kRowHighlight, kRowHighlight);
        });
        for (UINT click = 0; click < entry.repeat; ++click) {
          // Also between the clicks of an entry without delay: a stop takes effect at the next click.
          if (click > 0 && g_bRunning == 0) return 0;
          if (!grid.Started()) grid.Start();
          send_trace::Woke();
          input.Send(packet);
          if (!wait(entry.time)) return 0;
        }
      }
      g_nPlayIndex = index + 1;
    } else {
      if (dlg->m_chkRepeat.GetCheck() != static_cast<int>(BST_CHECKED)) {
        input.Finish();
        dlg->OnBnClickedStop();
        return 0;
      }
      g_nPlayIndex = 0;
    }
    if (g_bRunning == 0) return 0;
  }
}
