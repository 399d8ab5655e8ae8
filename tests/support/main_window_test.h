// Fixture that opens the real main window on the simulated backends and lets a test use it.
#pragma once
#include <functional>

#include "engine/run_control.h"
#include "res/resource_ids.h"
#include "support/sim_test.h"
#include "ui/tapora_dlg.h"

class MainWindowTest : public SimTest {
 protected:
  using Window = framework::sim::SimWindow;

  // Opens the main window, runs body in it, then leaves by the exit button if body did not.
  // Returns what the modal run returned.
  INT_PTR RunMainWindow(const std::function<void(CTaporaDlg&, Window&)>& body) {
    CTaporaDlg dlg;
    windows().OnNextModal(IDD_TAPORA_DIALOG, [&](Window& w) {
      body(dlg, w);
      if (!w.Dialog().IsEnded()) w.Click(IDCANCEL);
    });
    return dlg.DoModal();
  }

  static std::vector<platform::sim::SentPacket> Sent() { return desktop().Sent(); }
};
