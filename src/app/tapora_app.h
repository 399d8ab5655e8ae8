// The application object: prepares the program and runs the main window until it closes.
#pragma once
#include "framework/afx.h"

class CTaporaApp : public CWinApp {
 public:
  CTaporaApp();
  BOOL InitInstance() override;
  std::optional<int> HandleCommandLine(const std::vector<std::string>& args) override;
};

extern CTaporaApp theApp;
