// tapora-playback-harness: plays a recording or a sequence through the program's own main window,
// workers and real backends (Qt and X11), without a file chooser, for the playback benchmark.
//
//   tapora-playback-harness recording FILE   lines "<time_ms> <message> <x> <y>"
//   tapora-playback-harness sequence FILE    lines "<x> <y> <message> <repeat> <slices>"
//   tapora-playback-harness stop-latency N   N stops in each kind of wait; one line per stop
//
// Prints "start <monotonic_us>" as it presses Start and "end <monotonic_us>" once the run has
// ended; stop-latency prints "<kind> <microseconds from Stop to the worker's end>".
// TAPORA_HARNESS_START_DELAY_MS=N: prints "shown <monotonic_us>" once the window is up and waits N ms
// more before it begins, so that a caller can give the keyboard back to the window that is to get
// the input (mutter gives a new window the focus).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/run_control.h"
#include "framework/backend.h"
#include "framework/program_ending.h"
#include "platform/desktop.h"
#include "platform/clock.h"
#include "platform/thread_timing.h"
#include "ui/tapora_dlg.h"

namespace {

long long NowUs() { return platform::MonotonicNow().count(); }

std::vector<ActionRecord> ReadRecords(const std::string& path, bool sequence) {
  std::vector<ActionRecord> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ActionRecord r;
    if (sequence) {
      fields >> r.x >> r.y >> r.message >> r.repeat >> r.time;
    } else {
      fields >> r.time >> r.message >> r.x >> r.y;
    }
    if (fields) records.push_back(r);
  }
  return records;
}

void Start(CTaporaDlg& dlg, int mode, std::vector<ActionRecord> records) {
  (mode == kModeRecording ? dlg.m_recording : dlg.m_sequence) = std::move(records);
  dlg.m_nMode = mode;
  dlg.UpdateData(FALSE);
  dlg.m_chkRepeat.SetCheck(BST_UNCHECKED);
  dlg.OnBnClickedStart();
}

// Calls then() on the window thread once the run has ended.
void WhenEnded(CTaporaDlg& dlg, std::function<void()> then) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [&dlg, poll, then = std::move(then)] {
    if (g_bRunning != 0 || (dlg.m_pWorkerThread && !dlg.m_pWorkerThread->Finished())) return;
    poll->stop();
    poll->deleteLater();
    then();
  });
  poll->start(1);
}

void PlayOnce(CTaporaDlg& dlg, int mode, const std::string& path) {
  std::vector<ActionRecord> records = ReadRecords(path, mode == kModeSequence);
  std::printf("start %lld\n", NowUs());
  Start(dlg, mode, std::move(records));
  WhenEnded(dlg, [&dlg] {
    std::printf("end %lld\n", NowUs());
    std::fflush(stdout);
    dlg.EndDialog(IDOK);
  });
}

// Each kind of wait a worker can be in when Stop comes, stopped at a random moment of it.
void StopLatencies(CTaporaDlg& dlg, int rounds) {
  struct Kind {
    const char* name;
    int mode;
    std::vector<ActionRecord> records;
  };
  ActionRecord first;  // a right-button move at the corner, then a long wait
  first.message = 517;
  ActionRecord far = first;
  far.time = 60000;
  ActionRecord pause;
  pause.delayOnly = 1;
  pause.time = 6000;
  static const std::vector<Kind> kinds = {
      {"recording-wait", kModeRecording, {first, far}},
      {"sequence-pause", kModeSequence, {pause}},
  };
  static std::mt19937 random(7);
  for (int round = 0; round < rounds; ++round) {
    for (const Kind& kind : kinds) {
      Start(dlg, kind.mode, kind.records);
      const int after = std::uniform_int_distribution<int>(300, 400)(random);
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(after);
      while (timer.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      const long long stop = NowUs();
      dlg.OnBnClickedStop();
      dlg.m_pWorkerThread->Join();
      std::printf("%s %lld\n", kind.name, NowUs() - stop);
    }
  }
  std::fflush(stdout);
  dlg.EndDialog(IDOK);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tapora-playback-harness recording|sequence FILE | stop-latency N\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::string arg = argv[2];
  // Started as the program starts: the limit of real-time processor time and its signal, the
  // desktop chosen, and a guardian told what a replay holds.
  framework::BlockEndingSignals();
  platform::LimitRealtimeRuntime();
  std::string why;
  if (!platform::OpenDesktop(&why)) {
    std::fprintf(stderr, "tapora-playback-harness: %s\n", why.c_str());
    return 1;
  }
  const int code = framework::backend::RunApplication(argc, argv, [&] {
    framework::WatchEndingSignals();
    CTaporaDlg dlg;
    const char* delay = std::getenv("TAPORA_HARNESS_START_DELAY_MS");
    const int extra = delay != nullptr ? std::atoi(delay) : 0;
    if (extra > 0) {
      QTimer::singleShot(200, [] {
        std::printf("shown %lld\n", NowUs());
        std::fflush(stdout);
      });
    }
    QTimer::singleShot(200 + std::max(extra, 0), [&] {
      if (what == "recording") {
        PlayOnce(dlg, kModeRecording, arg);
      } else if (what == "sequence") {
        PlayOnce(dlg, kModeSequence, arg);
      } else {
        StopLatencies(dlg, std::stoi(arg));
      }
    });
    dlg.DoModal();
    return 0;
  });
  platform::CloseDesktop();
  return code;
}
