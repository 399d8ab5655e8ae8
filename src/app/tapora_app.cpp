#include "app/tapora_app.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/remote_control.h"
#include "app/wayland_notice.h"
#include "res/resources.h"
#include "ui/tapora_dlg.h"

// Named, not taken from the executable: the command is "tapora", the title stays "Tapora".
CTaporaApp::CTaporaApp() : CWinApp("Tapora") { m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART; }

std::optional<int> CTaporaApp::HandleCommandLine(const std::vector<std::string>& args) {
  const std::optional<CommandLineAnswer> answer = AnswerCommandLine(args);
  if (!answer) return std::nullopt;
  std::fputs(answer->out.c_str(), stdout);
  std::fputs(answer->err.c_str(), stderr);
  return answer->exitCode;
}

BOOL CTaporaApp::InitInstance() {
  CWinApp::InitInstance();
  RegisterTaporaResources();
  NoticeWaylandSession();
  CTaporaDlg dlg;
  m_pMainWnd = &dlg;
  {
    const RemoteControlScope remote(dlg);
    dlg.DoModal();
  }
  m_pMainWnd = nullptr;
  // No message loop of the program's own: the program ends when the window has closed.
  return FALSE;
}
