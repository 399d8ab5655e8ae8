// The application object, its title and the application-wide message box. Window thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "framework/dialog.h"

class CWinApp : public CCmdTarget {
 public:
  // Without a name the title is the executable's file name without extension.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  // Before the window system starts: the arguments after the program's name. An exit code ends
  // the program there (an answered --help, a usage error); none starts it.
  virtual std::optional<int> HandleCommandLine(const std::vector<std::string>& args);
  HICON LoadIcon(int id) const { return LoadIconResource(id); }

  std::string m_pszAppName;
  CDialog* m_pMainWnd = nullptr;
  DWORD m_dwRestartManagerSupportFlags = 0;
};

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

CWinApp* AfxGetApp();
// The title that captions AfxMessageBox.
std::string AfxGetAppTitle();

// A modal box with the application title as caption; an OK-only box with no icon named gets the
// exclamation icon. Returns the button pressed.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));

// The program's entry: runs theApp's InitInstance on the window thread.
int AfxWinMain(int argc, char** argv);
