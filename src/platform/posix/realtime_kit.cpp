#include "platform/posix/realtime_kit.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

namespace platform::posix {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
// The daemon may first have to be started by the bus; a desktop that has it answers well within this.
constexpr std::uint64_t kTimeoutUs = 2'000'000;

// A bus without the daemon answers at once; then the next request need not ask again.
bool DaemonAbsent(const sd_bus_error& error) {
  if (error.name == nullptr) return false;
  return std::strcmp(error.name, SD_BUS_ERROR_SERVICE_UNKNOWN) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_NAME_HAS_NO_OWNER) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_UNKNOWN_METHOD) == 0 ||
         std::strcmp(error.name, SD_BUS_ERROR_UNKNOWN_OBJECT) == 0;
}

template <typename Value>
KitAnswer Call(const char* method, const char* signature, pid_t tid, Value value) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return KitAnswer::Absent;
  sd_bus_set_method_call_timeout(bus, kTimeoutUs);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, kService, kPath, kService, method, &error, &reply, signature,
                                   static_cast<std::uint64_t>(tid), value);
  KitAnswer answer = KitAnswer::Granted;
  if (r < 0) answer = DaemonAbsent(error) || !sd_bus_is_open(bus) ? KitAnswer::Absent : KitAnswer::Refused;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return answer;
}

}  // namespace

KitAnswer MakeThreadRealtime(pid_t tid, unsigned priority) {
  return Call("MakeThreadRealtime", "tu", tid, static_cast<std::uint32_t>(priority));
}

KitAnswer MakeThreadHighPriority(pid_t tid, int nice) {
  return Call("MakeThreadHighPriority", "ti", tid, static_cast<std::int32_t>(nice));
}

}  // namespace platform::posix
