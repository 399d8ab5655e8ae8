#include "framework/event_path.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "framework/backend.h"
#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/message_time.h"
#include "platform/events.h"
#include "platform/hotkeys.h"

namespace framework {
namespace {

std::vector<CDialog*>& Windows() {
  static std::vector<CDialog*> windows;
  return windows;
}

class FrameworkEventSink final : public platform::EventSink {
 public:
  void WatchDescriptor(int fd, std::function<void()> onReadable) override {
    backend::WatchDescriptor(fd, std::move(onReadable));
  }
  void UnwatchDescriptor(int fd) override { backend::UnwatchDescriptor(fd); }
  void CallSoon(std::function<void()> fn) override { backend::CallSoon(std::move(fn)); }

  void HotKey(HWND hWnd, int id, UINT modifiers, UINT vk, DWORD time) override {
    auto& live = Windows();
    // The handle is only compared with live dialogs before use, so one from a destroyed window is
    // dropped.
    const auto it = std::find(live.begin(), live.end(), static_cast<CDialog*>(hWnd));
    if (it == live.end()) return;  // its window is gone
    // Modifiers fill the low 16 bits, the key the next 16: modifiers 2 with key 0x41 give
    // 0x00410002.
    const auto lParam = static_cast<LPARAM>((modifiers & 0xFFFF) | ((vk & 0xFFFF) << 16));
    const MessageTimeScope messageTime(time);
    (*it)->SendMessage(WM_HOTKEY, static_cast<WPARAM>(id), lParam);
  }

  void HotKeyBound(HWND hWnd, int id, const std::string& desktopKey) override {
    auto& live = Windows();
    const auto it = std::find(live.begin(), live.end(), static_cast<CDialog*>(hWnd));
    if (it == live.end()) return;
    (*it)->SendMessage(WM_HOTKEYBOUND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(desktopKey.c_str()));
  }

  // Sent, as hotkeys are, so that a run stops also while a modal box is open.
  void InputTakenBack(const std::string& why) override {
    std::fprintf(stderr, "%s: %s; no input can be sent until the program starts again\n", AfxGetAppTitle().c_str(),
                 why.c_str());
    const auto& live = Windows();
    if (!live.empty()) live.front()->SendMessage(WM_INPUTTAKENBACK);
  }
};

}  // namespace

void ConnectPlatformEvents() {
  static FrameworkEventSink sink;
  static bool connected = false;
  if (connected) return;
  connected = true;
  platform::AttachEventSink(&sink);
}

void WindowCreated(CDialog* dialog) { Windows().push_back(dialog); }

// Call while the dialog still has its view; without one GetSafeHwnd gives null and the hotkeys
// cannot be matched to it.
void WindowDestroyed(CDialog* dialog) {
  std::erase(Windows(), dialog);
  platform::DropWindowHotKeys(dialog->GetSafeHwnd());
}

const std::vector<CDialog*>& LiveWindows() { return Windows(); }

}  // namespace framework
