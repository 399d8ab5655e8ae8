/*
 * Collects a time-stamped copy of each recorded packet in memory and appends them to a text file
 * when the run ends. Woke leaves a time that Record stores beside its own, and WriteRun empties
 * the list under the mutex the two share. Without a path in the environment variable TheTrace
 * gives null and each call returns early.
 */
#include "engine/send_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace send_trace {
namespace {

struct Sent {
  long long atUs;
  long long wokeUs;
  INPUT packet;
};

// Per thread, and kept until the next Woke: two packets sent after one wake carry the same wokeUs.
thread_local long long t_wokeUs = 0;

struct Trace {
  std::string path;
  std::mutex mu;
  std::vector<Sent> sent;
};

// Read once: the variable is the program's start-up setting.
Trace* TheTrace() {
  static Trace* trace = [] () -> Trace* {
    const char* path = std::getenv("TAPORA_TRACE_SENDS");
    if (path == nullptr || *path == '\0') return nullptr;
    auto* t = new Trace;
    t->path = path;
    // Room for 65536 records; a longer run makes push_back reallocate while it is sending.
    t->sent.reserve(1 << 16);
    return t;
  }();
  return trace;
}

}  // namespace

void Prepare() { TheTrace(); }

void Woke() {
  if (TheTrace() != nullptr) t_wokeUs = platform::MonotonicNow().count();
}

void Record(const INPUT& packet) {
  Trace* trace = TheTrace();
  if (trace == nullptr) return;
  // Taken before the lock, so that a wait for the mutex does not count as lateness.
  const long long now = platform::MonotonicNow().count();
  std::lock_guard lock(trace->mu);
  trace->sent.push_back({now, t_wokeUs, packet});
}

void WriteRun(const char* worker, platform::Scheduling scheduling) {
  Trace* trace = TheTrace();
  if (trace == nullptr) return;
  std::vector<Sent> sent;
  {
    std::lock_guard lock(trace->mu);
    // The swap leaves no reserved memory behind, hence the new reserve; the slow file writing then
    // needs no lock.
    sent.swap(trace->sent);
    trace->sent.reserve(1 << 16);
  }
  std::FILE* f = std::fopen(trace->path.c_str(), "a");
  if (f == nullptr) {
    std::fprintf(stderr, "tapora: cannot write the send trace to %s: %s\n", trace->path.c_str(), std::strerror(errno));
    return;
  }
  std::fprintf(f, "run %s %s\n", worker, platform::SchedulingName(scheduling));
  for (const Sent& s : sent) {
    if (s.packet.type == INPUT_KEYBOARD) {
      std::fprintf(f, "%lld %lld key %u %s\n", s.atUs, s.wokeUs, static_cast<unsigned>(s.packet.ki.wVk),
                   (s.packet.ki.dwFlags & KEYEVENTF_KEYUP) != 0 ? "up" : "down");
    } else {
      std::fprintf(f, "%lld %lld mouse 0x%x %ld %ld\n", s.atUs, s.wokeUs, static_cast<unsigned>(s.packet.mi.dwFlags),
                   static_cast<long>(s.packet.mi.dx), static_cast<long>(s.packet.mi.dy));
    }
  }
  // Buffered lines may reach the disk only here, so a full disk can first show at the close.
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "tapora: cannot write the send trace to %s: %s\n", trace->path.c_str(), std::strerror(errno));
  }
}

}  // namespace send_trace
