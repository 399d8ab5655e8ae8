// An up-down control: two arrow buttons that report steps (-1 for up, +1 for down, as the default
// range of such a control proposes). Window thread.
#pragma once
#include <QWidget>
#include <functional>

class QToolButton;

class UpDownWidget : public QWidget {
 public:
  UpDownWidget(QWidget* parent, std::function<void(int)> onStep);
  void setEnabledArrows(bool enabled);
  // Names the arrows after the control, so that they are told apart from other buttons.
  void setArrowNames(const QString& controlName);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};
