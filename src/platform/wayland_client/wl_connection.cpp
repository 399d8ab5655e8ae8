#include "platform/wayland_client/wl_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/wayland_client/layer_shell_glue.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

struct ClientListeners {
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* c = static_cast<Client*>(data);
    const std::string_view iface(interface);
    c->globals_.push_back({name, std::string(iface), version});
    auto bind = [&](const wl_interface* type, std::uint32_t highest) {
      return wl_registry_bind(registry, name, type, std::min(version, highest));
    };
    if (iface == wl_compositor_interface.name && c->compositor == nullptr) {
      c->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (iface == wl_shm_interface.name && c->shm == nullptr) {
      c->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (iface == wl_seat_interface.name && c->seat == nullptr) {
      // The first seat is the one the compositor's input goes through.
      c->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      c->seatName_ = name;
      wl_seat_add_listener(c->seat, &kSeat, c);
    } else if (iface == tapora_layer_shell_interface()->name && c->layerShell == nullptr) {
      c->layerShell = static_cast<zwlr_layer_shell_v1*>(bind(tapora_layer_shell_interface(), 2));
    } else if (iface == zxdg_output_manager_v1_interface.name && c->xdgOutputManager == nullptr) {
      c->xdgOutputManager = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
      for (auto& output : c->outputs_) c->WatchOutput(*output);
    } else if (iface == wl_output_interface.name) {
      c->AddOutput(name, version);
    }
  }
  static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<Client*>(data)->RemoveGlobal(name);
  }
  static constexpr wl_registry_listener kRegistry{Global, GlobalRemove};

  static void Capabilities(void* data, wl_seat*, std::uint32_t caps) {
    static_cast<Client*>(data)->SeatCapabilities(caps);
  }
  static void SeatName(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener kSeat{Capabilities, SeatName};

  static void Geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       const char*, const char*, std::int32_t) {}
  static void Mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
  static void OutputDone(void*, wl_output*) {}
  static void Scale(void*, wl_output*, std::int32_t) {}
  static constexpr wl_output_listener kOutput{Geometry, Mode, OutputDone, Scale, nullptr, nullptr};

  static void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->rect.x = x;
    o->rect.y = y;
    o->hasPosition = true;
  }
  static void LogicalSize(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    auto* o = static_cast<Output*>(data);
    o->rect.width = w;
    o->rect.height = h;
    o->hasSize = true;
  }
  static void XdgDone(void*, zxdg_output_v1*) {}
  static void XdgName(void*, zxdg_output_v1*, const char*) {}
  static void XdgDescription(void*, zxdg_output_v1*, const char*) {}
  static constexpr zxdg_output_v1_listener kXdgOutput{LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                      XdgDescription};

  static PointerEvents* Events(void* data) { return static_cast<Client*>(data)->pointerEvents_; }
  static void Enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    if (PointerEvents* e = Events(data)) e->Enter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
  }
  static void Leave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
    if (PointerEvents* e = Events(data)) e->Leave(surface);
  }
  static void Motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (PointerEvents* e = Events(data)) e->Motion(wl_fixed_to_double(x), wl_fixed_to_double(y));
  }
  static void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                            std::uint32_t state) {
    if (PointerEvents* e = Events(data)) e->Button(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
  }
  static void Axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void Frame(void*, wl_pointer*) {}
  static void AxisSource(void*, wl_pointer*, std::uint32_t) {}
  static void AxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void AxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
  static constexpr wl_pointer_listener kPointer{Enter,      Leave,    Motion,       PointerButton, Axis,
                                                Frame,      AxisSource, AxisStop, AxisDiscrete,  nullptr};
};

std::string DisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return (name != nullptr && *name != '\0') ? name : "wayland-0";
}

std::unique_ptr<Client> Client::Open(std::string* why, bool globalsOnly) {
  const std::string name = DisplayName();
  // libwayland would say so on stderr itself; the caller gives the one line.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (name.front() != '/' && (runtime == nullptr || runtime[0] != '/')) {
    if (why != nullptr) *why = "cannot connect to Wayland display " + name + ": XDG_RUNTIME_DIR is not set";
    return nullptr;
  }
  wl_display* display = wl_display_connect(name.c_str());
  if (display == nullptr) {
    if (why != nullptr) *why = "cannot connect to Wayland display " + name;
    return nullptr;
  }
  std::unique_ptr<Client> c(new Client);
  c->display = display;
  c->registry = wl_display_get_registry(display);
  wl_registry_add_listener(c->registry, &ClientListeners::kRegistry, c.get());
  // The first trip brings the globals, the second what the outputs and the seat say about themselves.
  if (!c->Roundtrip() || (!globalsOnly && !c->Roundtrip())) {
    if (why != nullptr) *why = "the Wayland display " + name + " closed the connection";
    return nullptr;
  }
  return c;
}

Client::~Client() {
  if (pointer_ != nullptr) wl_pointer_release(pointer_);
  for (auto& o : outputs_) {
    if (o->xdgOutput != nullptr) zxdg_output_v1_destroy(o->xdgOutput);
    wl_output_destroy(o->output);
  }
  if (xdgOutputManager != nullptr) zxdg_output_manager_v1_destroy(xdgOutputManager);
  if (layerShell != nullptr) tapora_layer_shell_destroy(layerShell);
  if (seat != nullptr) wl_seat_destroy(seat);
  if (shm != nullptr) wl_shm_destroy(shm);
  if (compositor != nullptr) wl_compositor_destroy(compositor);
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);
}

bool Client::Offers(std::string_view interface) const {
  return std::any_of(globals_.begin(), globals_.end(), [&](const Global& g) { return g.interface == interface; });
}

void* Client::Bind(const wl_interface* interface, std::uint32_t highest) {
  for (const Global& g : globals_) {
    if (g.interface == interface->name) return wl_registry_bind(registry, g.name, interface, std::min(g.version, highest));
  }
  return nullptr;
}

void Client::AddOutput(std::uint32_t name, std::uint32_t version) {
  auto o = std::make_unique<Output>();
  o->name = name;
  o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
  wl_output_add_listener(o->output, &ClientListeners::kOutput, o.get());
  WatchOutput(*o);
  outputs_.push_back(std::move(o));
}

void Client::WatchOutput(Output& output) {
  if (xdgOutputManager == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputManager, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &ClientListeners::kXdgOutput, &output);
}

void Client::RemoveGlobal(std::uint32_t name) {
  std::erase_if(globals_, [&](const Global& g) { return g.name == name; });
  auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->name == name; });
  if (it != outputs_.end()) {
    if ((*it)->xdgOutput != nullptr) zxdg_output_v1_destroy((*it)->xdgOutput);
    wl_output_destroy((*it)->output);
    outputs_.erase(it);
    return;
  }
  if (name == seatName_ && seat != nullptr) {
    SeatCapabilities(0);
    wl_seat_destroy(seat);
    seat = nullptr;
  }
}

void Client::SeatCapabilities(std::uint32_t caps) {
  seatCapabilities = caps;
  const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (hasPointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(pointer_, &ClientListeners::kPointer, this);
  } else if (!hasPointer && pointer_ != nullptr) {
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
  }
}

const Output* Client::OutputByProxy(const wl_output* output) const {
  for (const auto& o : outputs_) {
    if (o->output == output) return o.get();
  }
  return nullptr;
}

std::vector<OutputRect> Client::Layout() const {
  std::vector<OutputRect> layout;
  for (const auto& o : outputs_) {
    if (o->Known()) layout.push_back(o->rect);
  }
  return layout;
}

bool Client::Broken() const { return wl_display_get_error(display) != 0; }

bool Client::Flush() {
  // A full socket buffer drains as the compositor reads; wait for it rather than drop requests.
  while (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) return false;
    pollfd p{wl_display_get_fd(display), POLLOUT, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

bool Client::TakePending() { return DispatchFor(0); }

bool Client::Roundtrip() { return wl_display_roundtrip(display) >= 0; }

bool Client::DispatchFor(int timeoutMs) {
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (!Flush()) {
    wl_display_cancel_read(display);
    return false;
  }
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0;
}

}  // namespace platform::wayland
