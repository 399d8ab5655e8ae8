// Input through libei, on the socket that the portal's ConnectToEIS hands out: the seat's absolute
// pointer (one region per output), its buttons and its keyboard, each event framed and every call
// waiting until EIS has taken what it sent (a ping's pong: EIS handles requests in order). A build
// without libei has a stand-in whose Connect always fails. Not thread-safe: its owner serialises
// every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/portal/ei_layout.h"
#include "platform/portal/keymap_keycodes.h"

struct ei;
struct ei_device;
struct ei_seat;

namespace platform::portal {

class EiSender {
 public:
  // Whether this build has libei.
  static bool Available();
  // Takes fd. Returns once the pointer and the keyboard are there and may be used; null with the
  // reason in *why when EIS offers neither in time.
  static std::unique_ptr<EiSender> Connect(int fd, const char* name, std::string* why);
  ~EiSender();
  EiSender(const EiSender&) = delete;
  EiSender& operator=(const EiSender&) = delete;

  // The outputs, as the absolute pointer's regions.
  const std::vector<Region>& Regions() const { return regions_; }

  // x, y of the compositor's layout, landing on the nearest output when off every one.
  bool MoveTo(LayoutPoint point, std::string* why);
  // Linux input button codes (BTN_LEFT 0x110).
  bool Button(std::uint32_t button, bool down, std::string* why);
  // The keysym's key on the keymap EIS gave; false when no key makes it.
  bool Keysym(std::uint32_t keysym, bool down, std::string* why);

  // For the window thread's watch: EIS's own messages (a device paused, resumed, gone).
  int fd() const;
  void Dispatch();
  bool Connected() const { return connected_ && !disconnected_; }

 private:
  EiSender() = default;
  void HandleEvents();
  bool WaitUntil(bool (EiSender::*done)() const, int timeoutMs);
  bool Ready() const;
  bool Ponged() const { return pingAnswered_; }
  bool Sync(std::string* why);
  bool Usable(ei_device* device, bool on, const char* what, std::string* why) const;

  ei* ei_ = nullptr;
  ei_seat* seat_ = nullptr;
  ei_device* pointer_ = nullptr;
  ei_device* keyboard_ = nullptr;
  bool pointerOn_ = false;
  bool keyboardOn_ = false;
  bool connected_ = false;
  bool disconnected_ = false;
  std::uint32_t sequence_ = 0;
  const void* ping_ = nullptr;
  bool pingAnswered_ = false;
  std::vector<Region> regions_;
  std::unique_ptr<KeymapKeycodes> keys_;
};

}  // namespace platform::portal
