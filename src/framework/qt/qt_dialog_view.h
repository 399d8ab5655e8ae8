// One open dialog drawn with Qt widgets: each control of the template at its rectangle, its state
// taken from the dialog's model, and what the user does handed to the dialog. Window thread.
#pragma once
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <map>

#include "framework/dialog.h"
#include "framework/qt/dialog_units.h"

class TemplateWindow;

class QtDialogView final : public DialogView {
 public:
  QtDialogView(CDialog& dialog, CDialog* owner);
  ~QtDialogView() override;

  void ControlChanged(const ControlState& control, ControlAspect aspect) override;
  void RowsChanged(const ControlState& list, RowChange change, int row) override;
  void FocusChanged(int id) override;
  void FrameChanged() override;
  void RunModalLoop() override;
  void EndModalLoop() override;
  bool IsMinimized() const override;

  QWidget* Window() const;
  CDialog& Dialog() { return dialog_; }
  // The control a widget draws, or -1.
  int ControlOf(const QWidget* widget) const;
  // Shows the window's menu (the system menu's extra entries) at a global position.
  void ShowWindowMenu(const QPoint& global);

 private:
  void CreateWidget(ControlState& control);
  void Refresh(const ControlState& control, ControlAspect aspect);

  CDialog& dialog_;
  TemplateWindow* window_;
  DialogBaseUnits units_;
  std::map<int, QWidget*> widgets_;      // by control index in the model
  std::map<const QWidget*, int> ids_;
  QEventLoop loop_;
  bool updating_ = false;  // set while the model is shown, so widget signals are not user actions
};

// Finds the view whose window contains widget (for the application-wide key filter).
QtDialogView* ViewOfWidget(const QWidget* widget);
