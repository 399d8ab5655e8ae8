// Input of the tests' own on GNOME: a session of mutter's own remote desktop
// (org.gnome.Mutter.RemoteDesktop), which asks no one and never goes through the portal, so the
// program's consent dialog stays the program's. Shared by the backend suites' user and the
// program tests' injector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sd_bus;

namespace tapora::e2e {

class MutterUser {
 public:
  // pinHeight: the height of the monitor at the layout's left edge, where every move starts from.
  static std::unique_ptr<MutterUser> Connect(int pinHeight, std::string* why);
  // Stops the session: mutter lets go of whatever it still holds.
  ~MutterUser();
  MutterUser(const MutterUser&) = delete;
  MutterUser& operator=(const MutterUser&) = delete;

  bool Keysym(std::uint32_t keysym, bool down, std::string* why = nullptr);
  // x, y of the layout (monitors side by side, top-aligned).
  bool MoveTo(int x, int y, std::string* why = nullptr);
  // An evdev button code.
  bool Button(std::uint32_t code, bool down, std::string* why = nullptr);

 private:
  explicit MutterUser(int pinHeight) : pinHeight_(pinHeight) {}
  bool Call(const char* method, std::string* why, const char* types, ...);
  sd_bus* bus_ = nullptr;
  std::string session_;
  int pinHeight_;
};

}  // namespace tapora::e2e
