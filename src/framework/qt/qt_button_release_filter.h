// Every mouse-button release over one of our dialogs passes that dialog first, as the message
// PreTranslateMessage sees (a pick whose pointer capture was refused completes this way). Window
// thread.
#pragma once
#include <QObject>

class ButtonReleaseFilter final : public QObject {
 protected:
  bool eventFilter(QObject* target, QEvent* event) override;

 private:
  // A release that a widget leaves unhandled travels on to its parents; it counts once.
  quint64 lastTimestamp_ = 0;
  Qt::MouseButton lastButton_ = Qt::NoButton;
  bool reported_ = false;
};
