// What a window backend provides for one open dialog: it draws the dialog's model and turns what
// the user does into the dialog's User* calls. Window thread only.
#pragma once
#include "framework/control_state.h"

class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void ControlChanged(const ControlState& control, ControlAspect aspect) = 0;
  virtual void FocusChanged(int id) = 0;
  // Caption, icon or system-menu entries of the dialog changed.
  virtual void FrameChanged() = 0;
  // Shows the dialog and runs its modal loop until EndModalLoop.
  virtual void RunModalLoop() = 0;
  virtual void EndModalLoop() = 0;
  virtual bool IsMinimized() const = 0;
};
