// What the test tools (event probes, injector) share: waking the main loop on a signal, the
// monotonic clock of their log lines, and the ready file a test waits for.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace probe {

// Written to by OnSignal; the main loop polls the read end.
inline int signalPipe[2] = {-1, -1};

inline void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

inline std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline bool WriteReadyFile(const char* path) {
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("ready\n", f) >= 0;
  if (std::fclose(f) != 0 || !ok) return false;
  // Renamed into place so that a watcher never sees a half-written file.
  return std::rename(tmp.c_str(), path) == 0;
}

}  // namespace probe
