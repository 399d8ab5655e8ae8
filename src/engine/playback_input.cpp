/*
 * Tracks which keys and buttons a playback has down, so that they can be let go when it ends. Send
 * updates held_ from each packet's flags before passing the packet on, and Finish turns what
 * remains there into release packets. The destructor calls Finish too, so a worker that returns
 * early leaves nothing pressed.
 */
#include "engine/playback_input.h"

#include <algorithm>

#include "engine/input_synthesis.h"
#include "platform/key_repeat.h"

namespace {
INPUT KeyPacket(WORD vk, DWORD flags) {
  INPUT packet;
  packet.type = INPUT_KEYBOARD;
  packet.ki.wVk = vk;
  packet.ki.dwFlags = flags;
  return packet;
}
}  // namespace

PlaybackInput::PlaybackInput(bool withKeys) {
  if (withKeys) repeatSuppressed_ = platform::SuppressSyntheticKeyRepeat();
}

PlaybackInput::~PlaybackInput() { Finish(); }

void PlaybackInput::Press(const Held& held) {
  // A repeated press keeps its first place, so held_ stays free of duplicates and in order of
  // pressing.
  if (std::find(held_.begin(), held_.end(), held) == held_.end()) held_.push_back(held);
}

void PlaybackInput::Release(const Held& held) { std::erase(held_, held); }

void PlaybackInput::Send(const INPUT& packet) {
  if (packet.type == INPUT_KEYBOARD) {
    // Equality compares all three fields, so the unused upFlag must be 0 in every key entry.
    const Held key{INPUT_KEYBOARD, packet.ki.wVk, 0};
    if (packet.ki.dwFlags & KEYEVENTF_KEYUP) {
      Release(key);
    } else {
      if (std::find(held_.begin(), held_.end(), key) != held_.end()) {
        SendPacket(KeyPacket(packet.ki.wVk, KEYEVENTF_KEYUP));
      }
      Press(key);
    }
    SendPacket(packet);
    return;
  }
  // A packet's button bits act down before up, so a whole click holds nothing afterwards.
  const DWORD flags = packet.mi.dwFlags;
  const Held left{INPUT_MOUSE, 0, MOUSEEVENTF_LEFTUP};
  const Held right{INPUT_MOUSE, 0, MOUSEEVENTF_RIGHTUP};
  if (flags & MOUSEEVENTF_LEFTDOWN) Press(left);
  if (flags & MOUSEEVENTF_LEFTUP) Release(left);
  if (flags & MOUSEEVENTF_RIGHTDOWN) Press(right);
  if (flags & MOUSEEVENTF_RIGHTUP) Release(right);
  SendPacket(packet);
}

void PlaybackInput::Finish() {
  // An explicit Finish is followed by the destructor's, which must not restore the key repeat
  // twice.
  if (finished_) return;
  finished_ = true;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    // Released where the pointer is now: the user may have moved it since.
    SendPacket(it->type == INPUT_KEYBOARD ? KeyPacket(it->vk, KEYEVENTF_KEYUP) : MousePacket(it->upFlag, 0, 0));
  }
  held_.clear();
  if (repeatSuppressed_) platform::RestoreSyntheticKeyRepeat();
}
