#include "platform/portal/ei_sender.h"

#include <libei.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::portal {
namespace {

// KWin offers its devices within milliseconds of the handshake; a slow machine gets far more.
constexpr int kReadyTimeoutMs = 5000;
constexpr int kSyncTimeoutMs = 2000;

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

std::string KeymapText(ei_device* device) {
  ei_keymap* keymap = ei_device_keyboard_get_keymap(device);
  if (keymap == nullptr || ei_keymap_get_type(keymap) != EI_KEYMAP_TYPE_XKB) return {};
  const std::size_t size = ei_keymap_get_size(keymap);
  const int fd = ei_keymap_get_fd(keymap);
  if (size == 0 || fd < 0) return {};
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return {};
  const char* text = static_cast<const char*>(data);
  std::string result(text, strnlen(text, size));
  munmap(data, size);
  return result;
}

}  // namespace

bool EiSender::Available() { return true; }

std::unique_ptr<EiSender> EiSender::Connect(int fd, const char* name, std::string* why) {
  std::unique_ptr<EiSender> self(new EiSender);
  self->ei_ = ei_new_sender(self.get());
  if (self->ei_ == nullptr) {
    close(fd);
    if (why != nullptr) *why = "libei: no context";
    return nullptr;
  }
  ei_log_set_priority(self->ei_, EI_LOG_PRIORITY_ERROR);
  ei_configure_name(self->ei_, name);
  const int r = ei_setup_backend_fd(self->ei_, fd);
  if (r < 0) {
    if (why != nullptr) *why = std::string("libei: ") + std::strerror(-r);
    return nullptr;
  }
  if (!self->WaitUntil(&EiSender::Ready, kReadyTimeoutMs)) {
    if (why != nullptr) {
      if (self->disconnected_) {
        *why = "the desktop closed its input connection (EIS)";
      } else {
        *why = std::string("the desktop's input connection (EIS) offered ") +
               (self->pointer_ == nullptr ? "no absolute pointer with buttons" : "no keyboard") + " in time";
      }
    }
    return nullptr;
  }
  if (!self->keys_) self->keys_ = KeymapKeycodes::FromDefaultNames();
  if (!self->keys_) {
    if (why != nullptr) *why = "the desktop's keymap does not compile";
    return nullptr;
  }
  return self;
}

EiSender::~EiSender() {
  if (ei_ == nullptr) return;
  for (ei_device* device : {pointer_, keyboard_}) {
    if (device == nullptr) continue;
    if (!disconnected_ && ((device == pointer_ && pointerOn_) || (device == keyboard_ && keyboardOn_))) {
      ei_device_stop_emulating(device);
    }
  }
  if (keyboard_ != nullptr && keyboard_ != pointer_) ei_device_unref(keyboard_);
  if (pointer_ != nullptr) ei_device_unref(pointer_);
  if (seat_ != nullptr) ei_seat_unref(seat_);
  if (!disconnected_) ei_disconnect(ei_);
  ei_unref(ei_);
}

bool EiSender::Ready() const {
  return disconnected_ || (connected_ && pointerOn_ && keyboardOn_ && !regions_.empty());
}

int EiSender::fd() const { return ei_get_fd(ei_); }

void EiSender::Dispatch() {
  ei_dispatch(ei_);
  HandleEvents();
}

void EiSender::HandleEvents() {
  while (ei_event* event = ei_get_event(ei_)) {
    ei_device* device = ei_event_get_device(event);
    switch (ei_event_get_type(event)) {
      case EI_EVENT_CONNECT:
        connected_ = true;
        break;
      case EI_EVENT_DISCONNECT:
        disconnected_ = true;
        pointerOn_ = keyboardOn_ = false;
        break;
      case EI_EVENT_SEAT_ADDED:
        if (seat_ == nullptr) {
          seat_ = ei_seat_ref(ei_event_get_seat(event));
          ei_seat_bind_capabilities(seat_, EI_DEVICE_CAP_POINTER_ABSOLUTE, EI_DEVICE_CAP_BUTTON, EI_DEVICE_CAP_SCROLL,
                                    EI_DEVICE_CAP_KEYBOARD, nullptr);
        }
        break;
      case EI_EVENT_DEVICE_ADDED:
        if (pointer_ == nullptr && ei_device_has_capability(device, EI_DEVICE_CAP_POINTER_ABSOLUTE) &&
            ei_device_has_capability(device, EI_DEVICE_CAP_BUTTON)) {
          pointer_ = ei_device_ref(device);
          regions_.clear();
          for (std::size_t i = 0; ei_region* region = ei_device_get_region(device, i); ++i) {
            regions_.push_back({static_cast<std::int32_t>(ei_region_get_x(region)),
                                static_cast<std::int32_t>(ei_region_get_y(region)),
                                static_cast<std::int32_t>(ei_region_get_width(region)),
                                static_cast<std::int32_t>(ei_region_get_height(region))});
          }
        }
        if (keyboard_ == nullptr && ei_device_has_capability(device, EI_DEVICE_CAP_KEYBOARD)) {
          keyboard_ = device == pointer_ ? device : ei_device_ref(device);
          const std::string keymap = KeymapText(device);
          if (!keymap.empty()) keys_ = KeymapKeycodes::FromText(keymap);
        }
        break;
      case EI_EVENT_DEVICE_REMOVED:
        // Input through a device that is gone is dropped: the calls fail from now on.
        if (device == pointer_) {
          if (keyboard_ != pointer_) ei_device_unref(pointer_);
          pointer_ = nullptr;
          pointerOn_ = false;
          regions_.clear();
        }
        if (device == keyboard_) {
          ei_device_unref(keyboard_);
          keyboard_ = nullptr;
          keyboardOn_ = false;
        }
        break;
      case EI_EVENT_DEVICE_PAUSED:
        if (device == pointer_) pointerOn_ = false;
        if (device == keyboard_) keyboardOn_ = false;
        break;
      case EI_EVENT_DEVICE_RESUMED:
        if (device == pointer_ || device == keyboard_) {
          ei_device_start_emulating(device, ++sequence_);
          if (device == pointer_) pointerOn_ = true;
          if (device == keyboard_) keyboardOn_ = true;
        }
        break;
      case EI_EVENT_PONG:
        if (ei_event_pong_get_ping(event) == ping_) pingAnswered_ = true;
        break;
      default:
        break;
    }
    ei_event_unref(event);
  }
}

bool EiSender::WaitUntil(bool (EiSender::*done)() const, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  Dispatch();
  while (!(this->*done)() && !disconnected_) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd pfd{ei_get_fd(ei_), POLLIN, 0};
    const int r = poll(&pfd, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    Dispatch();
  }
  return (this->*done)();
}

bool EiSender::Sync(std::string* why) {
  struct ei_ping* ping = ei_new_ping(ei_);
  if (ping == nullptr) {
    if (why != nullptr) *why = "libei: no ping";
    return false;
  }
  ping_ = ping;
  pingAnswered_ = false;
  ei_ping(ping);
  const bool answered = WaitUntil(&EiSender::Ponged, kSyncTimeoutMs);
  ping_ = nullptr;
  ei_ping_unref(ping);
  // libei answers a ping itself when the connection goes: that is no delivery.
  if (!answered || disconnected_) {
    if (why != nullptr) *why = disconnected_ ? "the desktop closed its input connection (EIS)" : "EIS did not answer";
    return false;
  }
  return true;
}

bool EiSender::Usable(ei_device* device, bool on, const char* what, std::string* why) const {
  if (device != nullptr && on && !disconnected_) return true;
  if (why != nullptr) {
    *why = disconnected_ ? std::string("the desktop closed its input connection (EIS)")
                         : std::string("the desktop's ") + what + " is " + (device == nullptr ? "gone" : "paused");
  }
  return false;
}

bool EiSender::MoveTo(LayoutPoint point, std::string* why) {
  Dispatch();
  if (!Usable(pointer_, pointerOn_, "pointer", why)) return false;
  const std::optional<Landing> landing = LandingFor(regions_, point);
  if (!landing) {
    if (why != nullptr) *why = "the desktop gave no output";
    return false;
  }
  for (const LayoutPoint& motion : MotionsTo(regions_, *landing)) {
    ei_device_pointer_motion_absolute(pointer_, motion.x, motion.y);
    ei_device_frame(pointer_, ei_now(ei_));
  }
  return Sync(why);
}

bool EiSender::Button(std::uint32_t button, bool down, std::string* why) {
  Dispatch();
  if (!Usable(pointer_, pointerOn_, "pointer", why)) return false;
  ei_device_button_button(pointer_, button, down);
  ei_device_frame(pointer_, ei_now(ei_));
  return Sync(why);
}

bool EiSender::Keysym(std::uint32_t keysym, bool down, std::string* why) {
  Dispatch();
  if (!Usable(keyboard_, keyboardOn_, "keyboard", why)) return false;
  const std::uint32_t code = keys_->EvdevCodeFor(keysym);
  if (code == 0) {
    if (why != nullptr) *why = "no key of the desktop's keymap makes keysym " + std::to_string(keysym);
    return false;
  }
  ei_device_keyboard_key(keyboard_, code, down);
  ei_device_frame(keyboard_, ei_now(ei_));
  return Sync(why);
}

}  // namespace platform::portal
