#include "mutter_user.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdarg>
#include <thread>

namespace tapora::e2e {

namespace {
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr double kFar = 100000.0;
constexpr int kMaxOutputs = 4;
constexpr std::uint32_t kShiftKeysym = 0xffe1;
}  // namespace

bool MutterUser::Call(const char* method, std::string* why, const char* types, ...) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  sd_bus_message* call = nullptr;
  va_list ap;
  va_start(ap, types);
  int r = sd_bus_message_new_method_call(bus_, &call, kRemoteDesktop, session_.c_str(), kSession, method);
  if (r >= 0 && types != nullptr) r = sd_bus_message_appendv(call, types, ap);
  va_end(ap);
  if (r >= 0) r = sd_bus_call(bus_, call, 0, &error, &reply);
  if (r < 0 && why != nullptr) {
    *why = std::string("mutter's ") + method + ": " + (error.message != nullptr ? error.message : "failed");
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return r >= 0;
}

// Nothing moves before the test asks: mutter takes these calls in later, and a move of ours would
// come in the middle of the program's input. GNOME 43 drops a session's first key, GNOME 48 its
// first motion.
std::unique_ptr<MutterUser> MutterUser::Connect(int pinHeight, std::string* why) {
  std::unique_ptr<MutterUser> self(new MutterUser(pinHeight));
  // The session lives as long as the connection that made it.
  if (sd_bus_open_user(&self->bus_) < 0) {
    *why = "no session bus";
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(self->bus_, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                             "CreateSession", &error, &reply, "");
  const char* path = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
  if (r >= 0) self->session_ = path;
  if (r < 0) *why = std::string("mutter's CreateSession: ") + (error.message != nullptr ? error.message : "failed");
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  if (r < 0 || !self->Call("Start", why, nullptr)) return nullptr;
  // mutter makes a session's pointer at its first pointer event: a motion of nothing, so that the
  // seat has a pointer before anyone else's input comes (a window binds one only once it has).
  if (!self->Keysym(kShiftKeysym, true, why) || !self->Keysym(kShiftKeysym, false, why) ||
      !self->Call("NotifyPointerMotionRelative", why, "dd", 0.0, 0.0)) {
    return nullptr;
  }
  return self;
}

MutterUser::~MutterUser() {
  if (!session_.empty()) Call("Stop", nullptr, nullptr);
  sd_bus_flush_close_unref(bus_);
}

bool MutterUser::Keysym(std::uint32_t keysym, bool down, std::string* why) {
  return Call("NotifyKeyboardKeysym", why, "ub", keysym, static_cast<int>(down));
}

// Relative moves from the bottom-left corner (gnome-shell's hot corner is the top-left one):
// absolute ones would need a screen cast. A relative move that would leave the layout stops at the
// edge of the monitor the pointer is on: the bottom-left corner of each monitor in turn, leftwards,
// ends at the layout's.
bool MutterUser::MoveTo(int x, int y, std::string* why) {
  bool moved = true;
  for (int i = 0; i < kMaxOutputs && moved; ++i) {
    moved = Call("NotifyPointerMotionRelative", why, "dd", -kFar, kFar) &&
            Call("NotifyPointerMotionRelative", why, "dd", -1.0, 0.0);
  }
  moved = moved && Call("NotifyPointerMotionRelative", why, "dd", -kFar, kFar) &&
          Call("NotifyPointerMotionRelative", why, "dd", static_cast<double>(x), static_cast<double>(y - (pinHeight_ - 1)));
  // A button sent right after would be lost.
  if (moved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return moved;
}

bool MutterUser::Button(std::uint32_t code, bool down, std::string* why) {
  return Call("NotifyPointerButton", why, "ib", static_cast<int>(code), static_cast<int>(down));
}

}  // namespace tapora::e2e
