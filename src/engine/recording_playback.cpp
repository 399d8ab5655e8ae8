// The worker of mode 2: replays the recording, each record at its time from the start of the pass.
#include <algorithm>
#include <chrono>

#include "engine/input_synthesis.h"
#include "engine/playback_input.h"
#include "engine/run_control.h"
#include "engine/send_trace.h"
#include "engine/tick_grid.h"
#include "framework/afx.h"
#include "platform/clock.h"
#include "platform/thread_timing.h"
#include "ui/tapora_dlg.h"

namespace {
using std::chrono::milliseconds;
constexpr auto kSlice = milliseconds(10);
// One record per step: a record never leaves sooner than this after the one before it.
constexpr auto kStep = milliseconds(1);

// Key presses and releases (256, 257).
bool HasKeys(const std::vector<ActionRecord>& records) {
  return std::any_of(records.begin(), records.end(), [](const ActionRecord& r) { return r.message == 256 || r.message == 257; });
}

// Sleeps until due, in slices that each end with a test of the run flag; false when it was cleared.
bool WaitUntil(platform::MonoTime due) {
  for (;;) {
    const platform::MonoTime now = platform::MonotonicNow();
    if (now >= due) return true;
    platform::SleepUntil(std::min(due, now + kSlice));
    platform::KeepTimerSlack();
    if (g_bRunning == 0) return false;
  }
}
}  // namespace

UINT PlayRecordingProc(void*) {
  CTaporaDlg* dlg = g_pMainDlg;
  const std::vector<ActionRecord>& records = g_playList;
  if (records.empty()) {
    dlg->OnBnClickedStop();
    return 0;
  }
  WorkerRun run("tapora-play");
  if (!WaitForStartKeysUp()) return 0;
  PlaybackInput input(HasKeys(records));
  // The thread's first call to the desktop sets up what it needs; the schedule starts after it.
  GetSystemMetrics(SM_CXSCREEN);
  platform::MonoTime passStart = platform::MonotonicNow();
  platform::MonoTime earliest = passStart;
  for (;;) {
    const UINT index = g_nPlayIndex;
    if (index < records.size()) {
      const ActionRecord& record = records[index];
      // Woken at the record's own time, not at the next step of a fixed pace.
      if (!WaitUntil(std::max(passStart + milliseconds(record.time), earliest))) return 0;
      send_trace::Woke();
      earliest = platform::MonotonicNow() + kStep;
      input.Send(RecordingPacket(record));
      std::string text = FormatString("%d 번 레코딩 실행 중...", static_cast<int>(index));
      dlg->m_strStatus = text;
      // The label follows when the window thread gets to it; the next record does not wait for that.
      dlg->InvokeLater([dlg, text = std::move(text)] { dlg->m_staticStatus.SetWindowText(text); });
      g_nPlayIndex = index + 1;
    } else {
      if (dlg->m_chkRepeat.GetCheck() != static_cast<int>(BST_CHECKED)) {
        input.Finish();
        dlg->OnBnClickedStop();
        return 0;
      }
      TickGrid gap(kSlice);
      gap.Start();
      for (std::uint64_t slices = 0; slices < dlg->m_nRepeatGap;) {
        slices += 1 + gap.WaitNext();
        if (g_bRunning == 0) return 0;
      }
      dlg->m_dwStartTick = GetTickCount();
      g_nPlayIndex = 0;
      passStart = platform::MonotonicNow();
      earliest = passStart;
    }
    if (g_bRunning == 0) return 0;
  }
}
