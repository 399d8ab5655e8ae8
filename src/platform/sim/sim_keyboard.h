// The simulated keyboard: which keys are down, the hotkeys registered, the combinations another
// program holds, and presses of hotkeys that a test makes as a person would. Also the sink the
// framework attached, through which presses reach the windows. Window thread (the test's thread),
// except KeyDown, which any thread may ask.
#pragma once
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/events.h"
#include "platform/types.h"

namespace platform::sim {

struct HotKeyRegistration {
  HWND hwnd = nullptr;
  int id = 0;
  UINT modifiers = 0;
  UINT vk = 0;
  bool extraModifiers = false;  // also fires with Shift, Alt and the Windows key held besides
  friend bool operator==(const HotKeyRegistration&, const HotKeyRegistration&) = default;
};

class Keyboard {
 public:
  static Keyboard& Get();

  // No key down, no hotkey registered or held elsewhere. The attached sink stays.
  void Reset();

  // Another program holds this combination: registering it fails.
  void HoldElsewhere(UINT modifiers, UINT vk);
  const std::vector<HotKeyRegistration>& Registrations() const { return registrations_; }

  // A person presses the combination: when a window registered it, its WM_HOTKEY is delivered now
  // and true is returned. The keys are left down (ReleaseKeys lets them up).
  // The press carries the desktop's time stamp `time`, by default the tick count now.
  bool PressHotKey(UINT modifiers, UINT vk);
  bool PressHotKey(UINT modifiers, UINT vk, DWORD time);
  void SetKeyDown(int vk, bool down);
  void ReleaseKeys();
  // The desktop's own settings hold desktopKey for a registered hotkey ("" for none), as GNOME's do.
  void TellBound(HWND hwnd, int id, const std::string& desktopKey) {
    if (sink_ != nullptr) sink_->HotKeyBound(hwnd, id, desktopKey);
  }

  // Backend entry points.
  bool KeyDown(int vk) const;
  bool AnyKeyDown() const;
  BOOL Register(HWND hwnd, int id, UINT modifiers, UINT vk);
  BOOL Unregister(HWND hwnd, int id);
  BOOL AcceptExtraModifiers(HWND hwnd, int id, bool accept);
  void DropWindow(HWND hwnd);
  void Attach(EventSink* sink) { sink_ = sink; }
  EventSink* Sink() const { return sink_; }

 private:
  mutable std::mutex keysMu_;
  std::set<int> down_;
  std::vector<HotKeyRegistration> registrations_;
  std::set<std::pair<UINT, UINT>> heldElsewhere_;
  EventSink* sink_ = nullptr;
};

}  // namespace platform::sim
