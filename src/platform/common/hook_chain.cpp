/*
 * Keeps the installed hooks in one process-wide list and walks it from newest to oldest. An event
 * enters at the front through Deliver, and a procedure passes it on by giving its own handle to
 * CallNext, which resumes the walk just behind that entry. Add stores what it gets unchecked, so
 * Validate has to run first.
 */
#include "platform/common/hook_chain.h"

namespace platform {

HookChain& HookChain::Get() {
  static HookChain chain;
  return chain;
}

DWORD HookChain::Validate(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Only the two desktop-wide types exist here, and they watch all threads or none.
  if ((type != WH_MOUSE_LL && type != WH_KEYBOARD_LL) || threadId != 0) return ERROR_INVALID_HOOK_FILTER;
  if (proc == nullptr) return ERROR_INVALID_FILTER_PROC;
  return ERROR_SUCCESS;
}

HHOOK HookChain::Add(int type, HOOKPROC proc) {
  // Entries live on the heap, so inserting at the front moves only pointers and handles given out
  // earlier keep their value.
  hooks_.insert(hooks_.begin(), std::make_unique<Entry>(Entry{type, proc}));
  return reinterpret_cast<HHOOK>(hooks_.front().get());
}

bool HookChain::Remove(HHOOK hook) {
  for (auto it = hooks_.begin(); it != hooks_.end(); ++it) {
    if (reinterpret_cast<HHOOK>(it->get()) == hook) {
      hooks_.erase(it);
      return true;
    }
  }
  return false;
}

bool HookChain::Has(int type) const {
  for (const auto& e : hooks_)
    if (e->type == type) return true;
  return false;
}

LRESULT HookChain::CallFrom(std::size_t index, int type, int nCode, WPARAM wParam, LPARAM lParam) {
  // Entries of the other type are skipped: in mouse, keyboard, mouse, a start at index 1 reaches
  // the third.
  for (; index < hooks_.size(); ++index) {
    if (hooks_[index]->type == type) return hooks_[index]->proc(nCode, wParam, lParam);
  }
  return 0;
}

LRESULT HookChain::Deliver(int type, WPARAM wParam, LPARAM lParam) { return CallFrom(0, type, HC_ACTION, wParam, lParam); }

LRESULT HookChain::CallNext(HHOOK hook, int nCode, WPARAM wParam, LPARAM lParam) {
  for (std::size_t i = 0; i < hooks_.size(); ++i) {
    if (reinterpret_cast<HHOOK>(hooks_[i].get()) == hook) return CallFrom(i + 1, hooks_[i]->type, nCode, wParam, lParam);
  }
  return 0;  // a hook removed meanwhile passes the event on to nobody
}

}  // namespace platform
