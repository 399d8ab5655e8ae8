// What reading the pointer and clicking cost on the Wayland backend: run under a compositor, e.g.
//   tools/with-sway.sh build/bench/wayland_input_bench [calls]
// Prints the median and the worst of each, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wlroots/wlroots_backend.h"

namespace {

namespace wl = platform::wlroots;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy, so sorting leaves the caller's samples in call order. Needs at least one
// sample, since the last element is read for the maximum. With an even count the upper of the two
// middle values is printed: of 50 samples, the 26th smallest.
void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-32s n=%zu median %.2f ms  max %.2f ms\n", what, ms.size(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  // As the program opens it: the guardian is forked while there is one thread.
  const platform::desktop::BackendTable& backend = wl::Backend();
  std::string why;
  if (!backend.Probe(&why) || !backend.Open(&why)) {
    std::fprintf(stderr, "wayland_input_bench: %s\n", why.c_str());
    return 1;
  }
  INPUT move;
  move.type = INPUT_MOUSE;
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  std::vector<double> reads;
  int failed = 0;
  for (int i = 0; i < calls; ++i) {
    move.mi.dx = (i * 1297) % 65536;
    move.mi.dy = (i * 3181) % 65536;
    backend.SendInput(1, &move, sizeof(INPUT));
    POINT pt;
    const Clock::time_point start = Clock::now();
    if (!backend.GetCursorPos(&pt)) ++failed;
    reads.push_back(Ms(Clock::now() - start));
  }
  Report("GetCursorPos", reads);
  if (failed > 0) std::printf("GetCursorPos failed %d times\n", failed);

  INPUT pair[2];
  pair[0].type = pair[1].type = INPUT_MOUSE;
  pair[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  pair[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  std::vector<double> clicks;
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    if (backend.SendInput(2, pair, sizeof(INPUT)) != 2) ++failed;
    clicks.push_back(Ms(Clock::now() - start));
  }
  Report("SendInput left down+up", clicks);
  backend.Close();
  return failed > 0 ? 1 : 0;
}
