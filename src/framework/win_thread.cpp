#include "framework/win_thread.h"

#include "framework/backend.h"

CWinThread::~CWinThread() { Join(); }

void CWinThread::Join() {
  if (!handle_->Finished()) framework::backend::WaitForThread(*handle_);
  handle_->Join();
}

std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, void* param, int, UINT, DWORD, void*) {
  return std::make_unique<CWinThread>(platform::StartThread([proc, param] { proc(param); }));
}
