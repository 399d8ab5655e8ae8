#include "framework/app.h"

#include <cstdio>

#include "framework/backend.h"
#include "platform/desktop.h"
#include "framework/event_path.h"
#include "framework/program_ending.h"
#include "platform/thread_timing.h"

namespace {
CWinApp* g_app = nullptr;

std::string TitleFromPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}
}  // namespace

CWinApp::CWinApp(const char* appName) {
  m_pszAppName = appName ? appName : TitleFromPath(framework::backend::ApplicationPath());
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

std::optional<int> CWinApp::HandleCommandLine(const std::vector<std::string>&) { return std::nullopt; }

CWinApp* AfxGetApp() { return g_app; }

std::string AfxGetAppTitle() {
  return g_app ? g_app->m_pszAppName : TitleFromPath(framework::backend::ApplicationPath());
}

int AfxMessageBox(const std::string& text, UINT type, UINT) {
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        type |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
        type |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  if (framework::ProgramEnding()) return MessageBoxCancelAnswer(type);
  CDialog* owner = g_app ? g_app->m_pMainWnd : nullptr;
  return framework::backend::ShowMessageBox(owner, text, AfxGetAppTitle(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  return AfxMessageBox(LoadStringResource(stringId), type, helpId);
}

int AfxWinMain(int argc, char** argv) {
  if (CWinApp* app = AfxGetApp(); app != nullptr && argc > 1) {
    if (const std::optional<int> code = app->HandleCommandLine({argv + 1, argv + argc})) return *code;
  }
  // While the process has one thread: what later threads inherit, and the guardian's fork. The
  // choice of desktop starts no thread; the guardian needs to know which one it guards.
  framework::BlockEndingSignals();
  // Before any worker asks for real-time scheduling: a fault then cannot freeze the desktop.
  platform::LimitRealtimeRuntime();
  std::string why;
  if (!platform::OpenDesktop(&why)) {
    std::fprintf(stderr, "%s: no desktop to run on (%s)\n", AfxGetAppTitle().c_str(), why.c_str());
    return 1;
  }
  const int code = framework::backend::RunApplication(argc, argv, [] {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    // The window system is up: the platform may now watch descriptors and report through it.
    framework::ConnectPlatformEvents();
    framework::WatchEndingSignals();
    app->InitInstance();
    return 0;
  });
  // The window has closed and every run has ended: nothing is left for the guardian to undo.
  platform::CloseDesktop();
  framework::RaiseEndingSignal();
  return code;
}
