// Action files at scale, in the real Qt window (offscreen): the save and the load of a recording
// of a million events, and the load of a 10 000-entry sequence with all its rows in the list and
// the list drawn. Prints the median of --runs runs (default 5) of each, in milliseconds.
#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "shown_window.h"
#include "framework/backend.h"
#include "platform/sim/sim_scheduler.h"
#include "ui/tapora_dlg.h"

namespace {
double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& measured) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    measured();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

int Run(int runs) {
  const std::string folder = (std::filesystem::temp_directory_path() / "tapora-bench").string();
  std::filesystem::create_directories(folder);
  const std::string recordingPath = folder + "/recording.tpr";
  const std::string sequencePath = folder + "/sequence.tpr";
  int status = 0;
  CTaporaDlg dlg;
  QTimer::singleShot(0, [&] {
    QTreeView* list = MainWindowList();
    std::vector<ActionRecord> recording(1000000);
    for (std::size_t i = 0; i < recording.size(); ++i)
      recording[i] = ActionRecord{static_cast<int>(i % 1920), static_cast<int>(i % 1080), static_cast<UINT>(i * 3),
                                  i % 2 ? 514u : 513u, 0, 1};

    dlg.m_strFilePath = recordingPath;
    const double save = MedianMs(runs, [&] { dlg.m_recording = recording; }, [&] { dlg.SaveActionFile(0); });
    const double load = MedianMs(runs, [] {}, [&] { dlg.LoadActionFile(); });
    if (dlg.m_recording != recording) status = 1;

    std::vector<ActionRecord> sequence(10000);
    for (std::size_t i = 0; i < sequence.size(); ++i)
      sequence[i] = ActionRecord{static_cast<int>(i), static_cast<int>(i), 100, 513, static_cast<int>(i % 5 == 0), 1};
    dlg.m_sequence = sequence;
    dlg.m_strFilePath = sequencePath;
    dlg.SaveActionFile(1);
    const double rows = MedianMs(
        runs, [&] { dlg.m_sequence.clear(); dlg.RefreshSequenceList(); QApplication::processEvents(); },
        [&] {
          dlg.LoadActionFile();
          list->scrollToBottom();  // the whole list laid out, its last rows drawn
          list->viewport()->repaint();
        });
    if (list->model()->rowCount() != 10000 || list->model()->index(9999, 0).data().toString() != QStringLiteral("9999")) status = 1;

    std::printf("recording of 1000000 events (%ju bytes): save %.0f ms, load %.0f ms\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(recordingPath)), save, load);
    std::printf("sequence of 10000 entries: load with every row in the list and drawn %.0f ms\n", rows);
    std::printf("(median of %d runs each)\n", runs);
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  std::filesystem::remove_all(folder);
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The window is real; the input platform is not needed here.
  platform::sim::Scheduler::Get().EnterWindowThread();
  return framework::backend::RunApplication(argc, argv, [runs] { return Run(runs); });
}
