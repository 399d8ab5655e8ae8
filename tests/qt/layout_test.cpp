// The main window as the Qt backend lays it out: every text fits the control drawn for it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

#include "framework/backend.h"
#include "platform/sim/sim_scheduler.h"
#include "res/resource_ids.h"
#include "ui/tapora_dlg.h"

namespace {

// Texts that do not fit their widget, described for the failure message.
std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> clipped;
  // A text is recorded only when it needs more than it has: 80 px in 80 passes, 81 in 80 is
  // reported.
  auto report = [&](const QString& text, int need, int have) {
    if (need > have) clipped.push_back(text.toStdString() + ": needs " + std::to_string(need) + " px, has " + std::to_string(have));
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Hidden widgets are skipped, so a text is checked only if it is on show when this runs.
    if (!w->isVisible()) continue;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      // horizontalAdvance measures a string as one line, so a label is split at its newlines and
      // each line is held against the width; the height is checked once, for the whole text.
      for (const QString& line : label->text().split(QLatin1Char('\n'))) report(line, fm.horizontalAdvance(line), label->contentsRect().width());
      report(label->text(), label->sizeHint().height(), label->height());
    } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
      QStyle* style = b->style();
      const int indicator = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
      const int spacing = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
      // The indicator and its gap share the width with the text: 13 + 6 + 60 needs 79 px.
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
  // Queued before DoModal, which blocks; the timer fires once the modal event loop runs.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Tapora v0.97")) {
        clipped = ClippedTexts(top);
        size = top->size();
      }
    }
    // Outside the loop, so the modal run ends even if no window matched.
    dlg.EndDialog(IDCANCEL);
  });
  dlg.DoModal();
  // A default QSize is empty, so this fails when no window matched; the empty clipped list alone
  // would pass.
  EXPECT_FALSE(size.isEmpty()) << "the window was not shown";
  for (const std::string& c : clipped) ADD_FAILURE() << c;
}

}  // namespace

// InitGoogleTest takes its own flags out of argc and argv before they are handed on.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The simulated platform stands in for the desktop; only the window is real here.
  platform::sim::Scheduler::Get().EnterWindowThread();
  return framework::backend::RunApplication(argc, argv, [] { return RUN_ALL_TESTS(); });
}
