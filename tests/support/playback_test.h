// Fixture for the playback workers: the main window on the simulated backends, with helpers to
// build records and read back what reached the desktop and when.
#pragma once
#include <chrono>
#include <vector>

#include "engine/input_synthesis.h"
#include "support/main_window_test.h"

class PlaybackTest : public MainWindowTest {
 protected:
  static ActionRecord Record(std::int32_t x, std::int32_t y, std::uint32_t timeMs, std::uint32_t message) {
    ActionRecord r;
    r.x = x;
    r.y = y;
    r.time = timeMs;
    r.message = message;
    return r;
  }
  static ActionRecord Key(WORD vk, std::uint32_t timeMs, bool up) { return Record(vk, 0, timeMs, up ? 257 : 256); }
  static ActionRecord Click(std::int32_t x, std::int32_t y, std::uint32_t message, std::uint32_t repeat,
                            std::uint32_t slices) {
    ActionRecord r = Record(x, y, slices, message);
    r.repeat = repeat;
    return r;
  }
  static ActionRecord Pause(std::uint32_t slices) {
    ActionRecord r;
    r.time = slices;
    r.delayOnly = 1;
    return r;
  }

  static INPUT KeyPacket(WORD vk, bool up) {
    INPUT p;
    p.type = INPUT_KEYBOARD;
    p.ki.wVk = vk;
    p.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return p;
  }

  static long long Ms(platform::MonoTime t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }
  static std::vector<long long> SentTimesMs() {
    std::vector<long long> times;
    for (const auto& s : Sent()) times.push_back(Ms(s.at));
    return times;
  }
  static std::vector<INPUT> SentPackets() {
    std::vector<INPUT> packets;
    for (const auto& s : Sent()) packets.push_back(s.packet);
    return packets;
  }
  // The repeat box as the user leaves it (in the click modes a click on it would tick it again).
  static void SetRepeat(Window& w, bool on) {
    static_cast<CTaporaDlg&>(w.Dialog()).m_chkRepeat.SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
  }
};
