// Editing a long sequence in the real Qt window (offscreen): a move up and an edit confirmed
// without changes on a 5 000-entry sequence, each with the rebuild of every row, the save of the
// file and the list drawn again. Prints the median of --runs runs (default 11) of each, in ms.
#include <QApplication>
#include <QKeyEvent>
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
#include "res/resource_ids.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr int kEntries = 5000;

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
  const std::string folder = (std::filesystem::temp_directory_path() / "tapora-sequence-bench").string();
  std::filesystem::create_directories(folder);
  int status = 0;
  CTaporaDlg dlg;
  QTimer::singleShot(0, [&] {
    QTreeView* list = MainWindowList();
    dlg.m_strFilePath = folder + "/sequence.tpr";
    for (int i = 0; i < kEntries; ++i) dlg.m_sequence.push_back(ActionRecord{i, i, 100, 513, i % 5 == 0 ? 1 : 0, 1});
    dlg.SaveActionFile(1);
    dlg.LoadActionFile();
    const int middle = kEntries / 2;
    // The person clicks a row in the middle of the list, then a button.
    auto selectMiddle = [&] {
      list->setCurrentIndex(list->model()->index(middle, 0));
      list->scrollTo(list->model()->index(middle, 0));
      QApplication::processEvents();
    };
    auto press = [&](int id) {
      dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED), 0);
      list->viewport()->repaint();
    };
    const double move = MedianMs(runs, selectMiddle, [&] { press(IDC_MOVE_UP); });
    if (list->model()->rowCount() != kEntries || dlg.m_listSequence.GetSelectionMark() != middle - 1) status = 1;
    // The moved row is still in view after the rebuild.
    if (!list->viewport()->rect().intersects(list->visualRect(list->model()->index(middle - 1, 0)))) status = 1;

    // The entry dialog is confirmed with Enter as soon as it shows.
    const double edit = MedianMs(runs, selectMiddle, [&] {
      QTimer::singleShot(0, [&] {
        if (QWidget* top = ShownWindow(QStringLiteral("Sequence Dialog"))) {
          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(top->focusWidget() ? top->focusWidget() : top, &enter);
        }
      });
      press(IDC_EDIT_ENTRY);
    });
    if (list->model()->rowCount() != kEntries || !list->selectionModel()->selectedIndexes().isEmpty()) status = 1;

    const double refresh = MedianMs(runs, [] {}, [&] {
      dlg.RefreshSequenceList();
      list->viewport()->repaint();
    });

    std::printf("sequence of %d entries, row %d selected:\n", kEntries, middle);
    std::printf("  move up (rows rebuilt, file saved, list drawn): %.1f ms\n", move);
    std::printf("  edit confirmed at once (dialog, rows rebuilt, file saved, list drawn): %.1f ms\n", edit);
    std::printf("  rows rebuilt and drawn alone: %.1f ms\n", refresh);
    std::printf("(median of %d runs each)\n", runs);
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  std::filesystem::remove_all(folder);
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::sim::Scheduler::Get().EnterWindowThread();
  return framework::backend::RunApplication(argc, argv, [runs] { return Run(runs); });
}
