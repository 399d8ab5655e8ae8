// The input a playback sends, and what it leaves behind: when the playback ends for any reason,
// every key and button it pressed and did not release is released, and nothing else; while it
// holds keys the desktop adds no repeats of its own. Worker thread.
#pragma once
#include <vector>

#include "platform/input.h"

class PlaybackInput {
 public:
  // withKeys: the list plays keys, so the desktop's repeat of synthetic keys is turned off.
  explicit PlaybackInput(bool withKeys);
  ~PlaybackInput();
  PlaybackInput(const PlaybackInput&) = delete;
  PlaybackInput& operator=(const PlaybackInput&) = delete;

  // Sends one packet. A key press of a key this playback holds already goes out as a release and
  // a press: the desktop drops a second press of a key that is down, and a held key's repeats
  // reach programs as exactly that pair.
  void Send(const INPUT& packet);

  // Releases what is still held, the latest first, and sets the key repeat back. Once.
  void Finish();

 private:
  struct Held {
    DWORD type;  // INPUT_KEYBOARD or INPUT_MOUSE
    WORD vk;     // keys
    DWORD upFlag;  // buttons: MOUSEEVENTF_LEFTUP or MOUSEEVENTF_RIGHTUP
    friend bool operator==(const Held&, const Held&) = default;
  };
  void Press(const Held& held);
  void Release(const Held& held);

  std::vector<Held> held_;
  bool repeatSuppressed_ = false;
  bool finished_ = false;
};
