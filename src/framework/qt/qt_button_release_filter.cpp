/*
 * Turns a mouse release over a dialog's widget into the matching WM_ button-up message and hands
 * it to the dialog ahead of the widget. The dialog's answer becomes the filter's: true keeps the
 * release from the widget.
 */
#include "framework/qt/qt_button_release_filter.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include "framework/dialog.h"
#include "framework/qt/qt_dialog_view.h"

bool ButtonReleaseFilter::eventFilter(QObject* target, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* widget = qobject_cast<QWidget*>(target);
  QtDialogView* view = ViewOfWidget(widget);
  if (view == nullptr) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  UINT message = 0;
  switch (mouse->button()) {
    case Qt::LeftButton: message = WM_LBUTTONUP; break;
    case Qt::RightButton: message = WM_RBUTTONUP; break;
    case Qt::MiddleButton: message = WM_MBUTTONUP; break;
    default: return false;
  }
  if (reported_ && mouse->timestamp() == lastTimestamp_ && mouse->button() == lastButton_) return false;
  reported_ = true;
  lastTimestamp_ = mouse->timestamp();
  lastButton_ = mouse->button();
  // Screen coordinates put the primary monitor's corner at 0,0.
  QPoint origin;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) origin = primary->geometry().topLeft();
  // With the primary monitor's corner at 1920,0, a release at 2000,50 is passed as 80,50; one on a
  // monitor to its left has a negative x.
  const QPoint global = mouse->globalPosition().toPoint() - origin;
  return view->Dialog().UserButtonUp(message, POINT{global.x(), global.y()});
}
