// A connection to the Wayland compositor with the globals the backend uses and the outputs' logical
// layout (xdg-output), kept current as outputs come and go. The backend's state keeps one for
// injection and cursor reads (InputConnection, virtual_devices.h); the pick opens one of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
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
struct zwlr_layer_shell_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace platform::wlroots {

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

  // The first global the backend needs that the compositor lacks ("no zwlr_layer_shell_v1"); empty
  // when none is missing.
  std::string MissingGlobal() const;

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
  zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;

 private:
  Client() = default;
  friend struct ClientListeners;
  void AddOutput(std::uint32_t name, std::uint32_t version);
  void WatchOutput(Output& output);
  void RemoveGlobal(std::uint32_t name);
  void SeatCapabilities(std::uint32_t caps);

  std::vector<std::unique_ptr<Output>> outputs_;
  std::uint32_t seatName_ = 0;
  wl_pointer* pointer_ = nullptr;
  PointerEvents* pointerEvents_ = nullptr;
};

// Whether the compositor offers what the backend needs: one registry round trip on a connection of
// its own. False with *missing naming the first absent global, or the display that cannot be reached.
bool CompositorOffersInjection(std::string* missing);

// The name the backend connects to, for messages.
std::string DisplayName();

}  // namespace platform::wlroots
