// A connection to the Wayland compositor with the globals every Wayland backend uses and the
// outputs' logical layout (xdg-output), kept current as outputs come and go. A backend binds the
// globals of its own protocols through it (Bind). The wlroots backend keeps one for injection and
// cursor reads; a pick opens one of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/output_layout.h"

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wl_interface;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform::wayland {

// What wl_pointer reports, for whoever holds the pointer's attention on a connection.
class PointerEvents {
 public:
  virtual ~PointerEvents() = default;
  virtual void Enter(std::uint32_t serial, wl_surface* surface, double x, double y) = 0;
  virtual void Leave(wl_surface* surface) = 0;
  virtual void Motion(double x, double y) = 0;
  virtual void Button(std::uint32_t button, bool pressed) = 0;
};

struct Output {
  std::uint32_t name = 0;  // the registry's
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  OutputRect rect;
  bool hasPosition = false;
  bool hasSize = false;
  bool Reported() const { return hasPosition && hasSize; }
  bool Known() const { return Reported() && rect.width > 0 && rect.height > 0; }
};

class Client {
 public:
  // The compositor named by $WAYLAND_DISPLAY (default wayland-0; an absolute path works too), its
  // globals bound and, unless globalsOnly, its outputs' layout and the seat's devices read. Null with
  // the reason in *why when it cannot be reached.
  static std::unique_ptr<Client> Open(std::string* why, bool globalsOnly = false);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Whether the compositor offers a global of that interface.
  bool Offers(std::string_view interface) const;
  // The first global of the interface, bound at the version the compositor has up to highest; null
  // when it offers none. The caller owns the proxy.
  void* Bind(const wl_interface* interface, std::uint32_t highest);

  // Reads what has arrived without waiting and dispatches it. False once the connection is broken.
  bool TakePending();
  // Sends everything queued and waits for the compositor to have handled it.
  bool Roundtrip();
  // Sends everything queued.
  bool Flush();
  // Waits up to timeoutMs for events and dispatches them. False when the connection broke.
  bool DispatchFor(int timeoutMs);
  bool Broken() const;

  // The outputs whose logical geometry is known.
  std::vector<OutputRect> Layout() const;
  const std::vector<std::unique_ptr<Output>>& Outputs() const { return outputs_; }
  // Which output a surface of ours was placed on is ours to know: overlays tell us.
  const Output* OutputByProxy(const wl_output* output) const;

  // The seat's pointer; null while the seat has none. Its events go to the listener set here.
  wl_pointer* Pointer() const { return pointer_; }
  void SetPointerEvents(PointerEvents* events) { pointerEvents_ = events; }

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  std::uint32_t seatCapabilities = 0;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;

 private:
  Client() = default;
  friend struct ClientListeners;
  void AddOutput(std::uint32_t name, std::uint32_t version);
  void WatchOutput(Output& output);
  void RemoveGlobal(std::uint32_t name);
  void SeatCapabilities(std::uint32_t caps);

  struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
  };
  std::vector<Global> globals_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::uint32_t seatName_ = 0;
  wl_pointer* pointer_ = nullptr;
  PointerEvents* pointerEvents_ = nullptr;
};

// The name the backends connect to, for messages.
std::string DisplayName();

}  // namespace platform::wayland
