/*
 * Stacks two arrow buttons and passes their clicks to one callback as signed steps.
 */
#include "framework/qt/qt_updown.h"

#include <QToolButton>

UpDownWidget::UpDownWidget(QWidget* parent, std::function<void(int)> onStep)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (auto [button, arrow, step] : {std::tuple{up_, Qt::UpArrow, -1}, std::tuple{down_, Qt::DownArrow, +1}}) {
    button->setArrowType(arrow);
    // A held button keeps sending clicked, so one long press gives repeated steps.
    button->setAutoRepeat(true);
    // Pressing an arrow leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, this, [onStep, step = step] { onStep(step); });
  }
}

void UpDownWidget::setArrowNames(const QString& controlName) {
  up_->setAccessibleName(controlName + QStringLiteral(" 올리기"));
  down_->setAccessibleName(controlName + QStringLiteral(" 내리기"));
}

void UpDownWidget::setEnabledArrows(bool enabled) {
  up_->setEnabled(enabled);
  down_->setEnabled(enabled);
}

void UpDownWidget::resizeEvent(QResizeEvent*) {
  // The lower arrow takes the odd pixel: height 21 splits into 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}
