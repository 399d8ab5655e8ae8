// The build without libei (Debian 12 has none): every session goes through Notify*.
#include <unistd.h>

#include "platform/portal/ei_sender.h"

namespace platform::portal {

bool EiSender::Available() { return false; }

std::unique_ptr<EiSender> EiSender::Connect(int fd, const char*, std::string* why) {
  close(fd);
  if (why != nullptr) *why = "built without libei";
  return nullptr;
}

EiSender::~EiSender() = default;
bool EiSender::MoveTo(LayoutPoint, std::string*) { return false; }
bool EiSender::Button(std::uint32_t, bool, std::string*) { return false; }
bool EiSender::Keysym(std::uint32_t, bool, std::string*) { return false; }
int EiSender::fd() const { return -1; }
void EiSender::Dispatch() {}

}  // namespace platform::portal
