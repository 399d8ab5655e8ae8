// Loading a long sequence into the real Qt window (offscreen): the time from the load of the file to
// the list laid out and drawn, and what it adds to the resident memory. Each size runs in a process
// of its own, so that one load's memory does not count in the next.
//   sequence_load_bench                        100 000 and 1 000 000 entries
//   sequence_load_bench --entries 2000000 ...  other sizes
#include <QApplication>
#include <QTimer>
#include <QTreeView>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shown_window.h"
#include "framework/backend.h"
#include "platform/sim/sim_scheduler.h"
#include "sequence/sequence_row.h"
#include "storage/action_file.h"
#include "ui/tapora_dlg.h"

namespace {
// The entry the benchmark's files hold at index i: clicks all over a 1920x1080 screen and one pause
// in five, so that the rows' texts are as long as a hand-made sequence's.
ActionRecord EntryAt(std::size_t i) {
  return ActionRecord{static_cast<int>(i * 7 % 1920), static_cast<int>(i * 13 % 1080), static_cast<UINT>(10 + i % 990),
                      i % 3 ? 513u : 516u, i % 5 == 0 ? 1 : 0, static_cast<UINT>(1 + i % 20)};
}

void WriteSequenceFile(const std::string& path, std::size_t entries) {
  std::ofstream out(path, std::ios::binary);
  const unsigned char header[8] = {'t', 'p', 'r', 's', static_cast<unsigned char>(entries), static_cast<unsigned char>(entries >> 8),
                                   static_cast<unsigned char>(entries >> 16), static_cast<unsigned char>(entries >> 24)};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  std::vector<unsigned char> record(kActionRecordSize);
  for (std::size_t i = 0; i < entries; ++i) {
    EncodeActionRecord(EntryAt(i), record.data());
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
}

// A line of /proc/self/status in MiB (VmRSS, VmHWM).
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1) / 1024;
  return -1;
}

// In this process: the main window shown with an empty list, then the file loaded and the list
// drawn. Prints one line of the table.
int MeasureOne(const std::string& path, std::size_t entries) {
  int status = 0;
  CTaporaDlg dlg;
  QTimer::singleShot(0, [&] {
    QTreeView* list = MainWindowList();
    QApplication::processEvents();
    list->viewport()->repaint();
    const double before = StatusMiB("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    dlg.m_strFilePath = path;
    dlg.LoadActionFile();
    QApplication::processEvents();  // the list's layout, put off until the window's events run
    list->viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double after = StatusMiB("VmRSS");
    const auto last = list->model()->index(static_cast<int>(entries) - 1, 3);
    if (list->model()->rowCount() != static_cast<int>(entries) || dlg.m_sequence.size() != entries ||
        last.data().toString().toStdString() != SequenceRowTexts(EntryAt(entries - 1))[3]) {
      std::fprintf(stderr, "the list does not show the %zu entries\n", entries);
      status = 1;
    }
    std::printf("%9zu entries  %10ju bytes  %8.0f ms  RSS %7.1f -> %7.1f MiB  (+%6.1f MiB, %5.0f B/entry)  peak %7.1f MiB\n",
                entries, static_cast<std::uintmax_t>(std::filesystem::file_size(path)), ms, before, after, after - before,
                (after - before) * 1024 * 1024 / static_cast<double>(entries), StatusMiB("VmHWM"));
    std::fflush(stdout);
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  const char* one = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--entries") == 0) sizes.push_back(std::strtoul(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "--measure") == 0) one = argv[++i];
  }
  if (one != nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::sim::Scheduler::Get().EnterWindowThread();  // the window is real; no input is needed
    return framework::backend::RunApplication(argc, argv, [&] { return MeasureOne(one, sizes.at(0)); });
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  const std::string folder = (std::filesystem::temp_directory_path() / ("tapora-load-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  int status = 0;
  for (std::size_t n : sizes) {
    const std::string path = folder + "/sequence.tpr";
    WriteSequenceFile(path, n);
    const std::string count = std::to_string(n);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], "--entries", count.c_str(), "--measure", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
