#include "app/tapora_app.h"

#include "res/resources.h"
#include "ui/tapora_dlg.h"

CTaporaApp::CTaporaApp() { m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART; }

BOOL CTaporaApp::InitInstance() {
  CWinApp::InitInstance();
  RegisterTaporaResources();
  CTaporaDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // No message loop of the program's own: the program ends when the window has closed.
  return FALSE;
}
