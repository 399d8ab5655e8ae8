#include "storage/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_minBytes{0};
std::atomic<int> g_nth{0};
std::atomic<bool> g_persistent{false};
std::atomic<int> g_seen{0};
}  // namespace

namespace failing_allocations {
void Arm(std::size_t minBytes, int nth, bool persistent) {
  g_minBytes = minBytes;
  g_nth = nth;
  g_persistent = persistent;
  g_seen = 0;
  g_armed = true;
}

int Disarm() {
  g_armed = false;
  return g_seen;
}
}  // namespace failing_allocations

// Every form of new and delete that libstdc++ does not derive from these goes to malloc and free,
// so that memory checkers see matching pairs.
void* operator new(std::size_t n) {
  if (g_armed && n >= g_minBytes) {
    const int k = ++g_seen;
    if (k == g_nth || (g_persistent && k > g_nth)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
