// The About box: fixed texts and an OK button.
#pragma once
#include "framework/afx.h"
#include "res/resource_ids.h"

class CAboutDlg : public CDialogEx {
 public:
  explicit CAboutDlg(CDialog* parent = nullptr) : CDialogEx(IDD_ABOUTBOX, parent) {}
};
