// Start and Stop of a run, and the choice of the worker by mode.
#include "engine/run_control.h"

#include <thread>

#include "engine/send_trace.h"
#include "framework/afx.h"
#include "framework/remote_control.h"
#include "platform/clock.h"
#include "platform/hotkeys.h"
#include "ui/hotkey_keys.h"
#include "ui/tapora_dlg.h"

namespace {
// The status line has room for a few words only; the program's standard error says more.
constexpr const char* kInputTakenBack = "원격 제어 종료됨";
}  // namespace

std::atomic<int> g_bRunning{0};
std::atomic<UINT> g_nPlayIndex{0};
std::vector<ActionRecord> g_playList;

WorkerRun::WorkerRun(const char* threadName) : name_(threadName) {
  timing_.emplace(threadName);
  send_trace::Prepare();
}

WorkerRun::~WorkerRun() {
  const platform::Scheduling got = timing_->Got();
  // Normal scheduling first: the trace's file is no part of the run's timing.
  timing_.reset();
  send_trace::WriteRun(name_, got);
}

void CTaporaDlg::OnBnClickedStart() { StartRun(0); }

void CTaporaDlg::StartRun(UINT hotKey) {
  // After Exit nothing starts, whatever is still on its way to the window.
  if (m_bEnding) return;
  // Before the wait below: a start standing for this one would go ahead on the closed session.
  if (m_bInputTakenBack) {
    ShowInputTakenBack();
    return;
  }
  // A start that waits for the last run's worker stands for this one too, and after a Stop that
  // came meanwhile it goes ahead again: the last call wins.
  if (m_bWaitingForWorker) {
    m_bStoppedWhileWaiting = false;
    return;
  }
  // The replay's own input would reach the recording hooks and be saved with the rest. A pick does
  // not refuse: the run plays a copy of the lists.
  if (m_bRecording == 1) {
    ShowBusyMessage();
    return;
  }
  UpdateData(TRUE);
  m_nInterval = m_nSeconds * 100 + m_nHundredths;  // wraps modulo 2^32 like the unsigned members
  if (g_bRunning == 1) return;
  if (m_nMode < kModeRecording && m_nInterval == 0) {
    ShowRefusal("0초 간격으로 실행 할 수 없습니다.");
    return;
  }
  // One worker at a time: the one of the last run was told to stop and ends within one slice.
  if (!WaitForLastWorker()) return;
  m_btnStart.EnableWindow(FALSE);
  m_btnStop.EnableWindow(TRUE);
  g_bRunning = 1;
  framework::RemoteRunningMayHaveChanged();
  // A run that holds Shift, Alt or the Windows key can still be stopped by the stop key.
  platform::AcceptExtraModifiers(GetSafeHwnd(), kHotKeyStop, true);
  g_nPlayIndex = 0;
  m_nRunHotKey = hotKey;
  m_dwStartTick = GetTickCount();

  AFX_THREADPROC proc = RepeatClickProc;
  if (m_nMode == kModeRecording) proc = PlayRecordingProc;
  else if (m_nMode == kModeSequence) proc = PlaySequenceProc;
  // Commands that wait on the window thread may change the lists during the run: it plays a copy.
  g_playList = m_nMode == kModeRecording ? m_recording : m_nMode == kModeSequence ? m_sequence : std::vector<ActionRecord>{};
  m_pWorkerThread = AfxBeginThread(proc, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr);
}

bool CTaporaDlg::WaitForLastWorker() {
  if (m_bWaitingForWorker) return false;
  // The wait runs the calls posted meanwhile, a Start or a Stop from the bus among them: they
  // start no worker; a Stop cancels the start that waits, and a Start after it renews it.
  m_bWaitingForWorker = true;
  m_bStoppedWhileWaiting = false;
  m_pWorkerThread.reset();  // waits for the thread to end
  m_bWaitingForWorker = false;
  return !m_bStoppedWhileWaiting && !m_bEnding;
}

void CTaporaDlg::StopWorkerAndWait() {
  g_bRunning = 0;
  // Inside a start's wait, that start is cancelled and that wait sees the worker end.
  m_bStoppedWhileWaiting = true;
  WaitForLastWorker();
}

void CTaporaDlg::OnBnClickedStop() {
  const bool byWorker = std::this_thread::get_id() != m_windowThread;
  g_bRunning = 0;
  framework::RemoteRunningMayHaveChanged();
  // Stop also runs on the worker: the recording belongs to the window thread.
  std::size_t count = 0;
  Invoke([&] {
    // The last run's worker ending by itself is no stop of the start that waits for it.
    if (!byWorker) m_bStoppedWhileWaiting = true;
    count = m_recording.size();
    platform::AcceptExtraModifiers(GetSafeHwnd(), kHotKeyStop, false);
  });
  m_strStatus = count == 0 ? std::string("녹화 안됨") : FormatString("%d 개", static_cast<int>(count));
  m_btnStart.EnableWindow(TRUE);
  m_btnStop.EnableWindow(FALSE);
}

void CTaporaDlg::OnInputTakenBack() {
  m_bInputTakenBack = true;
  OnBnClickedStop();
  ShowInputTakenBack();
}

void CTaporaDlg::ShowInputTakenBack() {
  m_strStatus = kInputTakenBack;
  m_staticStatus.SetWindowText(kInputTakenBack);
}
