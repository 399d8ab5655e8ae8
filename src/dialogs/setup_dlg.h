// The setup notice: says the program has no setup and where to ask. Window thread.
#pragma once
#include "framework/afx.h"
#include "res/resource_ids.h"

class CSetupDlg : public CDialogEx {
 public:
  CSetupDlg() : CDialogEx(IDD_SETUP, nullptr) {}
};

// The one setup notice, shown again on every request.
extern CSetupDlg g_setupDlg;
