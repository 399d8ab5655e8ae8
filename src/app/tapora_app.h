// The application object: prepares the program and runs the main window until it closes.
#pragma once
#include "framework/afx.h"

class CTaporaApp : public CWinApp {
 public:
  CTaporaApp();
  BOOL InitInstance() override;
};

extern CTaporaApp theApp;
