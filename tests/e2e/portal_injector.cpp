// tapora-portal-injector: the end-to-end tests' own mouse and keyboard on KWin and mutter, speaking
// the line protocol of tapora-wayland-injector (move X Y, press/release/click B, keydown/keyup/key
// K, sync, quit; "ready X Y W H" first, then "ok" or "error <why>" per command), so the same harness
// drives every compositor.
//
// Its input never asks the user and never goes through the program's own id: on KWin 6, KWin's own
// EIS interface (org.kde.KWin.EIS.RemoteDesktop.connectToEIS), which shows no dialog; on KWin 5, an
// unnamed RemoteDesktop session of the portal, which Plasma 5 never asks about; on GNOME, a session
// of mutter's own remote desktop, which asks no one. Held buttons and keys are released at quit,
// end of input and SIGTERM.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mutter_user.h"
#include "platform/portal/current_desktop.h"
#include "platform/portal/ei_sender.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"
#include "platform/wayland_client/wl_connection.h"

namespace {

using platform::portal::EiSender;
using platform::portal::PortalBus;
using platform::portal::Region;
using platform::portal::RemoteDesktop;

volatile std::sig_atomic_t g_stop = 0;

class Input {
 public:
  virtual ~Input() = default;
  virtual bool MoveTo(int x, int y, std::string* why) = 0;
  virtual bool Button(std::uint32_t code, bool down, std::string* why) = 0;
  virtual bool Keysym(std::uint32_t keysym, bool down, std::string* why) = 0;
  virtual Region Layout() const = 0;
};

// KWin 6: a device of KWin's own; it goes with our bus connection, which lives as long as this.
class KWinEis : public Input {
 public:
  static std::unique_ptr<KWinEis> Connect(std::string* why) {
#if TAPORA_PORTAL_EI
    std::unique_ptr<KWinEis> self(new KWinEis);
    if (sd_bus_open_user(&self->bus_) < 0) {
      *why = "no session bus";
      return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(self->bus_, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop",
                               "org.kde.KWin.EIS.RemoteDesktop", "connectToEIS", &error, &reply, "i", 3);
    int fd = -1;
    int cookie = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "hi", &fd, &cookie);
    if (r >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (r < 0 || fd < 0) *why = std::string("KWin's connectToEIS: ") + (error.message ? error.message : "failed");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0 || fd < 0) return nullptr;
    self->ei_ = EiSender::Connect(fd, "tapora test user", why);
    if (!self->ei_) return nullptr;
    return self;
#else
    *why = "this build has no libei for KWin's EIS interface";
    return nullptr;
#endif
  }
  ~KWinEis() override {
    ei_.reset();
    sd_bus_flush_close_unref(bus_);
  }
  bool MoveTo(int x, int y, std::string* why) override { return ei_->MoveTo({x, y}, why); }
  bool Button(std::uint32_t code, bool down, std::string* why) override { return ei_->Button(code, down, why); }
  bool Keysym(std::uint32_t keysym, bool down, std::string* why) override { return ei_->Keysym(keysym, down, why); }
  Region Layout() const override { return platform::BoundingBox(ei_->Regions()).value_or(Region{}); }

 private:
  KWinEis() = default;
  sd_bus* bus_ = nullptr;
  std::unique_ptr<EiSender> ei_;
};

// KWin 5: the portal's Notify* calls on an unnamed session (frontend 1.16 has no registry).
class PortalSession : public Input {
 public:
  static std::unique_ptr<PortalSession> Start(std::string* why) {
    std::unique_ptr<PortalSession> self(new PortalSession);
    self->bus_ = PortalBus::Open(why);
    if (!self->bus_) return nullptr;
    self->session_ = RemoteDesktop::Start(*self->bus_, "", nullptr, nullptr, why);
    if (!self->session_) return nullptr;
    return self;
  }
  bool MoveTo(int x, int y, std::string* why) override { return session_->MoveTo(x, y, why); }
  bool Button(std::uint32_t code, bool down, std::string* why) override {
    return session_->Button(static_cast<int>(code), down, why);
  }
  bool Keysym(std::uint32_t keysym, bool down, std::string* why) override { return session_->Keysym(keysym, down, why); }
  Region Layout() const override { return session_->Screen().value_or(Region{}); }

 private:
  PortalSession() = default;
  std::unique_ptr<PortalBus> bus_;
  std::unique_ptr<RemoteDesktop> session_;
};

// GNOME: mutter's own remote desktop; the layout is the compositor's (xdg-output), as no session
// of mutter's tells it.
class Mutter : public Input {
 public:
  static std::unique_ptr<Mutter> Connect(std::string* why) {
    const std::unique_ptr<platform::wayland::Client> client = platform::wayland::Client::Open(why);
    if (!client) return nullptr;
    const std::vector<platform::OutputRect> outputs = client->Layout();
    const std::optional<platform::OutputRect> box = platform::BoundingBox(outputs);
    if (!box) {
      *why = "the compositor reports no output";
      return nullptr;
    }
    // Every move starts at the bottom-left corner of the leftmost output.
    int pinHeight = 0;
    for (const platform::OutputRect& o : outputs) {
      if (o.x == box->x) pinHeight = o.height;
    }
    std::unique_ptr<Mutter> self(new Mutter);
    self->layout_ = *box;
    self->user_ = tapora::e2e::MutterUser::Connect(pinHeight, why);
    if (!self->user_) return nullptr;
    return self;
  }
  bool MoveTo(int x, int y, std::string* why) override { return user_->MoveTo(x, y, why); }
  bool Button(std::uint32_t code, bool down, std::string* why) override { return user_->Button(code, down, why); }
  bool Keysym(std::uint32_t keysym, bool down, std::string* why) override { return user_->Keysym(keysym, down, why); }
  Region Layout() const override { return layout_; }

 private:
  Mutter() = default;
  Region layout_;
  std::unique_ptr<tapora::e2e::MutterUser> user_;
};

bool KWinHasEis() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop",
                                   "org.freedesktop.DBus.Introspectable", "Introspect", &error, &reply, "");
  const char* xml = nullptr;
  const bool has = r >= 0 && sd_bus_message_read(reply, "s", &xml) >= 0 && xml != nullptr &&
                   std::string(xml).find("connectToEIS") != std::string::npos;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return has;
}

int ButtonCode(const std::string& name) {
  if (name == "left" || name == "1") return BTN_LEFT;
  if (name == "middle" || name == "2") return BTN_MIDDLE;
  if (name == "right" || name == "3") return BTN_RIGHT;
  if (name == "side") return BTN_SIDE;
  if (name == "extra") return BTN_EXTRA;
  return -1;
}

class Injector {
 public:
  explicit Injector(Input& input) : input_(input) {}

  std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string cmd, arg;
    words >> cmd;
    std::string why;
    if (cmd == "move") {
      int x = 0, y = 0;
      if (!(words >> x >> y)) return "error move needs X Y";
      return Answer(input_.MoveTo(x, y, &why), why);
    }
    if (cmd == "press" || cmd == "release" || cmd == "click") {
      words >> arg;
      const int code = ButtonCode(arg.empty() ? "left" : arg);
      if (code < 0) return "error no button " + arg;
      const auto button = static_cast<std::uint32_t>(code);
      bool ok = true;
      if (cmd != "release") ok = input_.Button(button, true, &why) && (held_buttons_.push_back(button), true);
      if (ok && cmd != "press") {
        ok = input_.Button(button, false, &why);
        std::erase(held_buttons_, button);
      }
      return Answer(ok, why);
    }
    if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
      words >> arg;
      const xkb_keysym_t keysym = xkb_keysym_from_name(arg.c_str(), XKB_KEYSYM_NO_FLAGS);
      if (keysym == XKB_KEY_NoSymbol) return "error no keysym " + arg;
      bool ok = true;
      if (cmd != "keyup") ok = input_.Keysym(keysym, true, &why) && (held_keys_.push_back(keysym), true);
      if (ok && cmd != "keydown") {
        ok = input_.Keysym(keysym, false, &why);
        std::erase(held_keys_, keysym);
      }
      return Answer(ok, why);
    }
    if (cmd == "sync") return "ok";
    return "error unknown command " + cmd;
  }

  // Latest first, as a person lets go.
  void ReleaseAll() {
    std::string why;
    while (!held_keys_.empty()) {
      input_.Keysym(held_keys_.back(), false, &why);
      held_keys_.pop_back();
    }
    while (!held_buttons_.empty()) {
      input_.Button(held_buttons_.back(), false, &why);
      held_buttons_.pop_back();
    }
  }

 private:
  static std::string Answer(bool ok, const std::string& why) { return ok ? "ok" : "error " + why; }
  Input& input_;
  std::vector<std::uint32_t> held_buttons_;
  std::vector<xkb_keysym_t> held_keys_;
};

}  // namespace

int main() {
  struct sigaction sa = {};
  sa.sa_handler = [](int) { g_stop = 1; };
  sigaction(SIGTERM, &sa, nullptr);  // no SA_RESTART: the read of stdin ends
  std::string why;
  std::unique_ptr<Input> input;
  if (platform::portal::GnomeDesktop()) {
    input = Mutter::Connect(&why);
  } else if (KWinHasEis()) {
    input = KWinEis::Connect(&why);
  } else {
    input = PortalSession::Start(&why);
  }
  if (!input) {
    std::cout << "error " << why << std::endl;
    return 1;
  }
  Injector injector(*input);
  const Region layout = input->Layout();
  std::cout << "ready " << layout.x << ' ' << layout.y << ' ' << layout.width << ' ' << layout.height << std::endl;
  for (std::string line; !g_stop && std::getline(std::cin, line);) {
    if (line == "quit") break;
    std::cout << injector.Run(line) << std::endl;
  }
  injector.ReleaseAll();
  std::cout << "ok" << std::endl;
  return 0;
}
