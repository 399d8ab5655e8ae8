// The installed low-level hooks of each type, newest first, kept the same way by every backend: the
// backend installs and removes through it and hands each event to Deliver. Window thread only.
#pragma once
#include <memory>
#include <vector>

#include "platform/hooks.h"

namespace platform {

class HookChain {
 public:
  static HookChain& Get();

  // The error SetWindowsHookExA reports for these arguments; ERROR_SUCCESS when they are valid.
  static DWORD Validate(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);

  HHOOK Add(int type, HOOKPROC proc);
  bool Remove(HHOOK hook);
  bool Has(int type) const;
  bool Empty() const { return hooks_.empty(); }
  std::size_t Size() const { return hooks_.size(); }
  void RemoveNewest() { hooks_.erase(hooks_.begin()); }

  // Calls the newest hook of type with HC_ACTION; 0 when none is installed.
  LRESULT Deliver(int type, WPARAM wParam, LPARAM lParam);
  // Calls the hook of the same type installed before hook; 0 when there is none.
  LRESULT CallNext(HHOOK hook, int nCode, WPARAM wParam, LPARAM lParam);

 private:
  struct Entry {
    int type;
    HOOKPROC proc;
  };
  LRESULT CallFrom(std::size_t index, int type, int nCode, WPARAM wParam, LPARAM lParam);

  // Newest first. Entries are owned here; an HHOOK is the address of its entry.
  std::vector<std::unique_ptr<Entry>> hooks_;
};

}  // namespace platform
