// What a window backend provides for one open dialog: it draws the dialog's model and turns what
// the user does into the dialog's User* calls. Window thread only.
#pragma once
#include "framework/control_state.h"

class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void ControlChanged(const ControlState& control, ControlAspect aspect) = 0;
  // One row of a list view changed (row is unused for AllRemoved).
  virtual void RowsChanged(const ControlState& list, RowChange change, int row) = 0;
  virtual void FocusChanged(int id) = 0;
  // Caption, icon or system-menu entries of the dialog changed.
  virtual void FrameChanged() = 0;
  // Shows the dialog and runs its modal loop until EndModalLoop.
  virtual void RunModalLoop() = 0;
  virtual void EndModalLoop() = 0;
  virtual bool IsMinimized() const = 0;
};
