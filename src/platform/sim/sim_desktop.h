// The simulated desktop: a primary screen, a pointer, the keys and buttons held down, and a log of
// every packet injected, with the virtual time at which it was sent. Any thread.
#pragma once
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/input.h"

namespace platform::sim {

struct SentPacket {
  INPUT packet;
  MonoTime at;
};

class Desktop {
 public:
  static Desktop& Get();

  // Back to a 1920 x 1080 primary screen, readable pointer at 0,0, empty log.
  void Reset();

  void SetScreenSize(int width, int height);
  void SetCursorPos(POINT p);
  // nullopt while the pointer cannot be read (SetCursorReadable(false)), as on another screen.
  std::optional<POINT> CursorPos() const;
  void SetCursorReadable(bool readable);
  std::vector<SentPacket> Sent() const;
  void ClearSent();
  // Virtual time one injected packet takes its sender, as a real call does (0 by default).
  void SetInjectCost(MonoTime cost);
  MonoTime InjectCost() const;
  // Virtual time a reading of the cursor takes a worker, as a round trip to a busy server does.
  void SetCursorReadCost(MonoTime cost);
  MonoTime CursorReadCost() const;
  // The session played: an X11 one by default. Its input reaches every window unless it is a
  // Wayland session reached through XWayland; the name is the desktop's, as a backend gives it.
  struct Session {
    bool wayland = false;
    bool reachesNativeWindows = true;
    std::string name;
  };
  void SetSession(Session session);
  Session CurrentSession() const;
  // Whether other programs' input can be recorded (true by default); while not, hooks fail.
  void SetInputRecordingAvailable(bool available);
  bool InputRecordingAvailable() const;
  // Whether hotkeys can be registered at all (true by default; false as on a wlroots compositor
  // without sway's IPC, where every RegisterHotKey fails).
  void SetGlobalHotKeysAvailable(bool available);
  bool GlobalHotKeysAvailable() const;
  // Whether every key the user holds can be seen (true by default, as on X11).
  void SetEveryKeyStateReadable(bool readable);
  bool EveryKeyStateReadable() const;

  // What synthetic input holds down now: virtual-key codes, and buttons as 1 (left) and 3 (right).
  std::set<WORD> KeysDown() const;
  std::set<int> ButtonsDown() const;

  // The desktop takes back our input, as a user ending the remote-control session in the desktop's
  // own controls does: what our input held is given back, the sink is told (on the calling thread,
  // the window thread), and every later packet is dropped. Window thread.
  void TakeInputBack(const std::string& why);
  bool InputTakenBack() const;

  // Auto-repeat of synthetic keys (on, as a desktop starts), and whether the program may turn it off.
  bool SyntheticKeyRepeat() const;
  void SetKeyRepeatControllable(bool controllable);

  // Backend entry points.
  int Metric(int index) const;
  // False when the packet was dropped (the input was taken back).
  bool Inject(const INPUT& packet);
  bool SuppressKeyRepeat();
  void RestoreKeyRepeat();

 private:
  mutable std::mutex mu_;
  int width_ = 1920;
  int height_ = 1080;
  POINT cursor_{};
  bool cursorReadable_ = true;
  std::vector<SentPacket> sent_;
  MonoTime injectCost_{0};
  MonoTime cursorReadCost_{0};
  std::set<WORD> keysDown_;
  std::set<int> buttonsDown_;
  bool keyRepeat_ = true;
  bool keyRepeatControllable_ = true;
  bool keyRepeatSuppressed_ = false;
  Session session_;
  bool recordingAvailable_ = true;
  bool hotKeysAvailable_ = true;
  bool everyKeyStateReadable_ = true;
  bool inputTakenBack_ = false;
};

}  // namespace platform::sim
