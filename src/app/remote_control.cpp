/*
 * Maps outside start and stop requests onto WM_HOTKEY messages to the main window, and answers
 * status from the global run state. The handlers hold the dialog by reference, so it must outlive
 * the scope object, whose destructor withdraws them.
 */
#include "app/remote_control.h"

#include <cstdio>
#include <string>

#include "engine/run_control.h"
#include "framework/afx.h"
#include "framework/remote_control.h"
#include "ui/hotkey_keys.h"
#include "ui/tapora_dlg.h"

namespace {

void SendHotKey(CTaporaDlg& dlg, int id, UINT vk) {
  // Before the window is up and after it has gone, a hotkey would not reach it either.
  if (dlg.GetSafeHwnd() == nullptr) return;
  // WM_HOTKEY carries the key in the high word; the low word, for modifiers, stays 0.
  dlg.SendMessage(WM_HOTKEY, static_cast<WPARAM>(id), static_cast<LPARAM>(vk << 16));
}

}  // namespace

RemoteControlScope::RemoteControlScope(CTaporaDlg& dlg) {
  framework::RemoteControlHandlers handlers;
  handlers.start = [&dlg] { SendHotKey(dlg, kHotKeyStart, kStartFromOutside); };
  handlers.stop = [&dlg] { SendHotKey(dlg, kHotKeyStop, 0); };
  handlers.running = [] { return g_bRunning == 1; };
  std::string why;
  if (!framework::OfferRemoteControl(std::move(handlers), &why)) {
    std::fprintf(stderr, "%s: %s\n", AfxGetAppTitle().c_str(), why.c_str());
  }
}

RemoteControlScope::~RemoteControlScope() { framework::WithdrawRemoteControl(); }
