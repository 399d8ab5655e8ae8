// Worker threads of the program. Started and joined from the window thread.
#pragma once
#include <memory>

#include "platform/thread.h"
#include "platform/types.h"

using AFX_THREADPROC = UINT (*)(void*);
constexpr int THREAD_PRIORITY_NORMAL = 0;

class CWinThread {
 public:
  explicit CWinThread(std::unique_ptr<platform::ThreadHandle> handle) : handle_(std::move(handle)) {}
  ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  bool Finished() const { return handle_->Finished(); }
  // Waits for the thread to end; calls it carries to the window thread meanwhile still run.
  void Join();

 private:
  std::unique_ptr<platform::ThreadHandle> handle_;
};

// Starts proc(param) on a new thread at once.
std::unique_ptr<CWinThread> AfxBeginThread(AFX_THREADPROC proc, void* param,
                                           int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                           DWORD createFlags = 0, void* security = nullptr);
