// Control from outside (the desktop's key bindings, scripts, `tapora --toggle`) for as long as the
// main window runs: Start and Stop send the main window the very messages its start and stop
// hotkeys send, so they act as those do in every state. Window thread.
#pragma once

class CTaporaDlg;

class RemoteControlScope {
 public:
  // Offers the control; when it cannot, says why in one line on stderr and the program runs on.
  explicit RemoteControlScope(CTaporaDlg& dlg);
  ~RemoteControlScope();
  RemoteControlScope(const RemoteControlScope&) = delete;
  RemoteControlScope& operator=(const RemoteControlScope&) = delete;
};
