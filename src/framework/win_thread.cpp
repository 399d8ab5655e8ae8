/*
 * Starts worker functions on platform threads and joins them, at the latest when their CWinThread
 * is destroyed.
 */
#include "framework/win_thread.h"

#include <cstdio>
#include <cstdlib>

#include "framework/backend.h"

CWinThread::~CWinThread() { Join(); }

void CWinThread::Join() {
  if (handle_->Id() == std::this_thread::get_id()) {
    // It would wait for ever for its own end.
    std::fprintf(stderr, "a thread waited for itself to end\n");
    std::abort();
  }
  if (!handle_->Finished()) framework::backend::WaitForThread(*handle_);
  handle_->Join();
}

// Priority, stack size, flags and security are ignored, and so is the value proc returns.
std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, void* param, int, UINT, DWORD, void*) {
  return std::make_unique<CWinThread>(platform::StartThread([proc, param] { proc(param); }));
}
