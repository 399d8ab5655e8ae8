// The Qt backend's own windows: the main window's layout, message boxes and the file chooser; calls
// carried to the window thread.
#include <gtest/gtest.h>

#include <chrono>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <QTreeView>

#include "framework/app.h"
#include "framework/backend.h"
#include "platform/sim/sim_scheduler.h"
#include "dialogs/about_dlg.h"
#include "dialogs/setup_dlg.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "sequence/sequence_dlg.h"
#include "ui/tapora_dlg.h"

namespace {

// Texts that do not fit their widget, described for the failure message.
std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> clipped;
  auto report = [&](const QString& text, int need, int have) {
    if (need > have) clipped.push_back(text.toStdString() + ": needs " + std::to_string(need) + " px, has " + std::to_string(have));
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      for (const QString& line : label->text().split(QLatin1Char('\n'))) report(line, fm.horizontalAdvance(line), label->contentsRect().width());
      report(label->text(), label->sizeHint().height(), label->height());
    } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
      QStyle* style = b->style();
      const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
      const int spacing = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
      report(b->text(), indicator + spacing + fm.horizontalAdvance(b->text()), b->width());
    } else if (auto* b = qobject_cast<QPushButton*>(w); b && !b->text().isEmpty()) {
      report(b->text(), fm.horizontalAdvance(b->text()) + 4, b->contentsRect().width());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      report(g->title(), fm.horizontalAdvance(g->title()), g->width());
    }
  }
  return clipped;
}

TEST(QtLayoutTest, EveryTextOfTheMainWindowFitsItsControl) {
  CTaporaDlg dlg;
  std::vector<std::string> clipped;
  QSize size;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Tapora v0.97")) {
        clipped = ClippedTexts(top);
        size = top->size();
      }
    }
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_FALSE(size.isEmpty()) << "the window was not shown";
  for (const std::string& c : clipped) ADD_FAILURE() << c;
}

// The status line's reason when the desktop took back our input, in the label as it is shown.
TEST(QtLayoutTest, TheReasonAStoppedRunGivesFitsTheStatusLine) {
  CTaporaDlg dlg;
  std::vector<std::string> clipped;
  QTimer::singleShot(0, [&] {
    dlg.OnInputTakenBack();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Tapora v0.97")) clipped = ClippedTexts(top);
    }
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_EQ(dlg.m_strStatus.Get(), "원격 제어 종료됨");
  for (const std::string& c : clipped) ADD_FAILURE() << c;
}

TEST(QtLayoutTest, EveryTextOfTheAboutBoxTheSetupNoticeAndTheEntryDialogFitsItsControl) {
  RegisterTaporaResources();
  CAboutDlg about;
  CSetupDlg& setup = g_setupDlg;
  CSequenceDlg entry;
  for (CDialog* dlg : std::initializer_list<CDialog*>{&about, &setup, &entry}) {
    std::vector<std::string> clipped;
    bool shown = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == QString::fromStdString(dlg->GetWindowText())) {
          clipped = ClippedTexts(top);
          shown = true;
        }
      }
      dlg->EndDialog(IDCANCEL);
    });
    dlg->DoModal();
    EXPECT_TRUE(shown) << dlg->GetWindowText();
    for (const std::string& c : clipped) ADD_FAILURE() << dlg->GetWindowText() << ": " << c;
  }
}

// The shown main window's sequence list, with n click entries put in as the program puts them.
QTreeView* FilledSequenceList(CTaporaDlg& dlg, int n) {
  QTreeView* list = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == QStringLiteral("Tapora v0.97")) list = top->findChild<QTreeView*>();
  if (list == nullptr) return nullptr;
  for (int i = 0; i < n; ++i) {
    dlg.m_sequence.push_back(ActionRecord{i, i, 100, WM_LBUTTONDOWN, 0, 1});
    dlg.InsertSequenceRow(i, dlg.m_sequence.back());
  }
  return list;
}

QString CellText(QTreeView* list, int row, int col) { return list->model()->index(row, col).data().toString(); }
QModelIndex RowIndex(QTreeView* list, int row) { return list->model()->index(row, 0); }

// Edits to the sequence change their own rows: the list keeps its scroll position, the selection
// made in the view reaches the model, and a Ctrl+click that clears it clears it in the model too.
TEST(QtListViewTest, RowsChangeOneByOneAndTheSelectionFollowsTheView) {
  CTaporaDlg dlg;
  QTimer::singleShot(0, [&] {
    QTreeView* list = FilledSequenceList(dlg, 200);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 200);
    EXPECT_EQ(CellText(list, 199, 0), QStringLiteral("199"));
    QScrollBar* bar = list->verticalScrollBar();
    QApplication::processEvents();
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    dlg.m_listSequence.SetItemText(150, 4, "R");
    dlg.m_listSequence.DeleteItem(10);
    dlg.InsertSequenceRow(10, ActionRecord{});
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(CellText(list, 150, 4), QStringLiteral("R"));
    EXPECT_EQ(CellText(list, 10, 0), QStringLiteral("0"));
    EXPECT_EQ(CellText(list, 11, 0), QStringLiteral("11"));

    list->setCurrentIndex(RowIndex(list, 42));  // as a click on row 42 does
    EXPECT_EQ(dlg.m_listSequence.GetSelectionMark(), 42);
    EXPECT_EQ(dlg.m_listSequence.GetItemState(42, LVIS_SELECTED), LVIS_SELECTED);
    list->selectionModel()->select(list->model()->index(42, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);  // Ctrl+click
    EXPECT_EQ(dlg.m_listSequence.GetSelectionMark(), -1);
    EXPECT_EQ(dlg.m_listSequence.GetItemState(42, LVIS_SELECTED), 0u);

    // Removing the selected row leaves none selected in the view too (Qt would select a neighbour).
    list->setCurrentIndex(RowIndex(list, 42));
    dlg.m_listSequence.DeleteItem(42);
    dlg.m_sequence.erase(dlg.m_sequence.begin() + 42);
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(dlg.m_listSequence.GetSelectionMark(), -1);
    dlg.InsertSequenceRow(42, ActionRecord{});
    dlg.m_sequence.insert(dlg.m_sequence.begin() + 42, ActionRecord{});

    list->setCurrentIndex(RowIndex(list, 7));
    dlg.RefreshSequenceList();
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(dlg.m_listSequence.GetSelectionMark(), -1);
    EXPECT_EQ(list->model()->rowCount(), 200);
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
}

// The row a sequence plays is selected and made current where it is: the list stays where the
// person scrolled it, whether the row is above, inside or below the part shown. A moved row is
// still brought into view.
TEST(QtListViewTest, APlayedRowIsSelectedWithoutScrollingTheList) {
  CTaporaDlg dlg;
  const std::string file =
      QDir::temp().filePath(QStringLiteral("tapora-qt-move-%1.tpr").arg(QApplication::applicationPid())).toStdString();
  QTimer::singleShot(0, [&] {
    QTreeView* list = FilledSequenceList(dlg, 200);
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const QRect shown = list->viewport()->rect();
    const int first = list->indexAt(shown.topLeft() + QPoint(1, 1)).row();
    const int last = list->indexAt(shown.bottomLeft() + QPoint(1, -1)).row();
    ASSERT_GT(first, 0);
    ASSERT_LT(last, 199);
    constexpr UINT kPlayed = LVIS_SELECTED | LVIS_FOCUSED;
    for (int row : {first - 1, (first + last) / 2, last + 1}) {
      dlg.m_listSequence.SetItemState(row, kPlayed, kPlayed);
      QApplication::processEvents();
      EXPECT_EQ(bar->value(), scrolled) << "row " << row;
      EXPECT_EQ(list->currentIndex(), RowIndex(list, row)) << "row " << row;
      EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{RowIndex(list, row)}) << "row " << row;
    }

    dlg.m_strFilePath = file;
    dlg.m_listSequence.SetItemState(150, kPlayed, kPlayed);
    dlg.OnBnClickedMoveDown();
    QApplication::processEvents();
    EXPECT_EQ(dlg.m_sequence[151].x, 150);
    EXPECT_TRUE(shown.contains(list->visualRect(RowIndex(list, 151)))) << "the moved row is in view";
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  std::remove(file.c_str());
}

// A long sequence reaches the view as one change, not one per row, and the list keeps its columns.
TEST(QtListViewTest, ALoadedSequenceIsShownInOneChangeWithItsColumns) {
  CTaporaDlg dlg;
  const std::string file =
      QDir::temp().filePath(QStringLiteral("tapora-qt-load-%1.tpr").arg(QApplication::applicationPid())).toStdString();
  QTimer::singleShot(0, [&] {
    QTreeView* list = FilledSequenceList(dlg, 3);
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(RowIndex(list, 1));
    const std::vector<int> widths = {40, 40, 55, 45, 35};
    constexpr int kEntries = 50000;
    dlg.m_sequence.clear();
    for (int i = 0; i < kEntries; ++i) dlg.m_sequence.push_back(ActionRecord{i, 2 * i, 100, WM_RBUTTONDOWN, i % 7 == 0, 3});
    dlg.m_strFilePath = file;
    dlg.SaveActionFile(1);
    int inserted = 0, resets = 0;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    dlg.LoadActionFile();
    QApplication::processEvents();
    EXPECT_EQ(inserted, 0);
    EXPECT_LE(resets, 2);
    ASSERT_EQ(list->model()->rowCount(), kEntries);
    EXPECT_EQ(CellText(list, kEntries - 1, 1), QStringLiteral("99998"));
    EXPECT_EQ(CellText(list, kEntries - 1, 4), QStringLiteral("R"));
    EXPECT_EQ(CellText(list, 7, 0), QStringLiteral("-"));
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(dlg.m_listSequence.GetSelectionMark(), -1);
    for (int col = 0; col < 5; ++col) EXPECT_EQ(list->columnWidth(col), widths[static_cast<std::size_t>(col)]) << "column " << col;
    EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Repeat"));
    EXPECT_FALSE(list->isHeaderHidden());
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  std::remove(file.c_str());
}

// A call a worker carries to the window thread that throws: its error is shown there and the worker
// is let go at once, not left waiting for a call that will never finish.
TEST(QtWindowThreadTest, ACarriedCallThatThrowsIsShownAndLetsItsWorkerGoOn) {
  QEventLoop loop;
  QString shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->buttons().front()->click();
    }
  });
  answer.start(10);
  std::atomic<bool> wentOn{false};
  std::thread worker([&] {
    framework::backend::RunOnWindowThread([] { throw std::runtime_error("disk gone"); });
    wentOn = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_TRUE(wentOn);
  EXPECT_EQ(shown, QStringLiteral("명령을 끝내지 못했습니다: disk gone"));
}

// Runs inspect on the next modal window Qt opens; inspect closes it. A window that does not open
// within 10 s fails the test, and one that inspect leaves open is closed, so no test waits for ever.
void OnNextModal(std::function<void(QWidget*)> inspect) {
  auto* poll = new QTimer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(poll, &QTimer::timeout, [poll, deadline, inspect = std::move(inspect)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      if (std::chrono::steady_clock::now() < deadline) return;
      ADD_FAILURE() << "no modal window opened within 10 s";
    } else {
      inspect(modal);
      if (QApplication::activeModalWidget() == modal) {
        ADD_FAILURE() << "the modal window was left open";
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
          dialog->reject();
        } else {
          modal->close();
        }
      }
    }
    poll->stop();
    poll->deleteLater();
  });
  poll->start(10);
}

TEST(QtMessageBoxTest, ShowsTheCaptionIconAndKoreanButtonsAndReturnsTheChoice) {
  OnNextModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    // The title is the executable's name without its folder.
    EXPECT_EQ(box->windowTitle().toStdString(), "qt_backend_test");
    EXPECT_EQ(box->text(), QStringLiteral("0초 간격으로 실행 할 수 없습니다."));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("확인"));
    box->buttons()[0]->click();
  });
  EXPECT_EQ(AfxMessageBox("0초 간격으로 실행 할 수 없습니다."), IDOK);

  OnNextModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("경고"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    QStringList labels;
    for (QAbstractButton* b : box->buttons()) labels << b->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("예(&Y)")) && labels.contains(QStringLiteral("아니요(&N)"))) << labels.join(',').toStdString();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("아니요(&N)")) b->click();
  });
  EXPECT_EQ(framework::backend::ShowMessageBox(nullptr, "계속 하시겠습니까?", "경고", MB_YESNO), IDNO);
}

TEST(QtFileDialogTest, OpensWithTheTwoFiltersAndAcceptsANewNameWithTheDefaultSuffix) {
  const QString folder = QDir::temp().filePath(QStringLiteral("tapora-chooser-test"));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  OnNextModal([folder](QWidget* w) {
    auto* chooser = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(chooser->defaultSuffix(), QStringLiteral("tpr"));
    EXPECT_EQ(chooser->nameFilters(), (QStringList{QStringLiteral("TPR (*.tpr)"), QStringLiteral("All (*)")}));
    EXPECT_EQ(chooser->selectedNameFilter(), QStringLiteral("TPR (*.tpr)"));
    chooser->setDirectory(folder);
    // Typed into the name field, as a person does: selectFile leaves a focused field as it is.
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("new-actions"));  // a file that does not exist yet
    QMetaObject::invokeMethod(chooser, "accept");
  });
  framework::backend::FileDialogRequest request;
  request.defaultExtension = "tpr";
  request.filter = "TPR (*.tpr)|*.tpr|All (*.*)|*.*||";
  std::string path;
  ASSERT_TRUE(framework::backend::ShowFileDialog(nullptr, request, &path));
  EXPECT_EQ(QString::fromStdString(path), QDir(folder).filePath(QStringLiteral("new-actions.tpr")));
  QDir(folder).removeRecursively();
}

// A worker thread of the test's own: the simulated platform's threads wait for virtual time.
class PlainThread final : public platform::ThreadHandle {
 public:
  explicit PlainThread(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          body();
          finished_ = true;
        }) {}
  ~PlainThread() override { Join(); }
  bool Finished() const override { return finished_; }
  void Join() override {
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id Id() const override { return thread_.get_id(); }

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

TEST(QtWindowThreadQueueTest, AWorkersCallsRunWhileTheWindowThreadWaitsInAMessageBox) {
  std::unique_ptr<PlainThread> worker;
  bool sawTheBox = false;
  bool onWindowThread = false;
  OnNextModal([&](QWidget* modal) {
    worker = std::make_unique<PlainThread>([&] {
      framework::backend::RunOnWindowThread([&] {
        onWindowThread = framework::backend::IsWindowThread();
        sawTheBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      });
      // A posted call does not wait for the window thread; this one closes the box.
      framework::backend::PostToWindowThread([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->buttons()[0]->click();
      });
    });
    // The worker closes the box: wait for that here, so that it is not taken for a box left open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (QApplication::activeModalWidget() == modal && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  });
  EXPECT_EQ(framework::backend::ShowMessageBox(nullptr, "계속", "Tapora", MB_OK), IDOK);
  ASSERT_NE(worker, nullptr);
  worker->Join();
  EXPECT_TRUE(sawTheBox);
  EXPECT_TRUE(onWindowThread);
}

TEST(QtWindowThreadQueueTest, AWorkersCallsRunInOrderWhileTheWindowThreadWaitsForIt) {
  std::vector<int> ran;  // written on the window thread only
  bool allOnWindowThread = true;
  PlainThread worker([&] {
    for (int i = 0; i < 200; ++i) {
      auto step = [&, i] {
        ran.push_back(i);
        allOnWindowThread = allOnWindowThread && framework::backend::IsWindowThread();
      };
      if (i % 2 == 0) {
        framework::backend::RunOnWindowThread(step);
      } else {
        framework::backend::PostToWindowThread(step);
      }
    }
  });
  framework::backend::WaitForThread(worker);
  EXPECT_TRUE(worker.Finished());
  ASSERT_EQ(ran.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(allOnWindowThread);
  QCoreApplication::processEvents();  // the loop's own wake-ups find nothing left to run
  EXPECT_EQ(ran.size(), 200u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The simulated platform stands in for the desktop; only the window is real here.
  platform::sim::Scheduler::Get().EnterWindowThread();
  return framework::backend::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
}
