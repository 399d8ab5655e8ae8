// Transparent layer-shell overlays over every output. No protocol tells a client where the pointer
// is, but a surface that appears under it is entered, with surface-local coordinates; and while one
// covers everything, every button goes to it and to no other window. Reading the cursor and picking
// a point both rest on that. Users hold the connection's lock, if it has one.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture.h"
#include "platform/types.h"
#include "platform/wayland_client/event_sink_slot.h"
#include "platform/wayland_client/wl_connection.h"

struct wl_buffer;
struct wl_surface;
struct zwlr_layer_surface_v1;
struct wl_cursor_theme;

namespace platform::wayland {

class OverlaySet : public PointerEvents {
 public:
  struct Release {
    UINT message = 0;
    POINT pt{};
  };

  // Overlays on every output of the client's layout, which the caller then gets mapped by handling
  // the compositor's configure events; with a crosshair pointer over them when crosshair is set and
  // a cursor theme exists. The set takes the client's pointer events until destroyed.
  OverlaySet(Client& client, bool crosshair);
  ~OverlaySet() override;
  OverlaySet(const OverlaySet&) = delete;
  OverlaySet& operator=(const OverlaySet&) = delete;

  bool Empty() const { return overlays_.empty(); }
  // Waits until the compositor has put the overlays on screen; false when the connection broke.
  // sway 1.7 and KWin have given the pointer to the overlay under it by then. sway 1.10 looks for the
  // surface under the pointer before the overlay's buffer is in its scene, and leaves the pointer
  // (and the next click) with the window below until the pointer moves: while Position() is
  // unknown, callers nudge it.
  bool Map();
  // Where the pointer is, relative to the primary output's corner, once an overlay was entered.
  std::optional<POINT> Position() const { return position_; }
  // Button releases seen since the last call, in order.
  std::vector<Release> TakeReleases();

  void Enter(std::uint32_t serial, wl_surface* surface, double x, double y) override;
  void Leave(wl_surface* surface) override;
  void Motion(double x, double y) override;
  void Button(std::uint32_t button, bool pressed) override;

  struct Overlay;

 private:
  friend struct OverlayListeners;
  void Configure(Overlay& overlay, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
  void Closed(Overlay& overlay);
  void SetPosition(double x, double y);
  void LoadCursor();

  Client& client_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  Overlay* entered_ = nullptr;
  std::optional<POINT> position_;
  std::vector<Release> releases_;
  wl_cursor_theme* cursorTheme_ = nullptr;
  wl_surface* cursorSurface_ = nullptr;
  std::int32_t hotspotX_ = 0;
  std::int32_t hotspotY_ = 0;
};

// The pick (platform/capture.h), a piece of a backend's state: overlays on a connection of its own,
// watched through the sink while it lasts. Window thread, but for Position.
class PointerCapture {
 public:
  // What the backend does for it, through its own input; either may be empty.
  struct Hooks {
    // Before the overlays: a seat without input devices has no pointer until the backend's own
    // device gives it one.
    std::function<void()> prepare;
    // A motion that goes nowhere, after which the compositor gives the pointer to the surface under
    // it: sway 1.10 does not when that surface has just appeared, nor when the one that had the
    // pointer went away.
    std::function<void()> nudge;
  };
  PointerCapture(const SinkSlot& sink, Hooks hooks);
  ~PointerCapture();
  PointerCapture(const PointerCapture&) = delete;
  PointerCapture& operator=(const PointerCapture&) = delete;

  bool Begin(ReleaseHandler onRelease);
  void End();
  // The capture's last pointer position, while one is active; any thread.
  std::optional<POINT> Position() const;

 private:
  struct Active;
  void Read();
  void NotePosition(std::optional<POINT> pt);
  void Nudge();

  const SinkSlot& sink_;
  const Hooks hooks_;
  std::unique_ptr<Active> active_;
  std::uint64_t serials_ = 0;
  mutable std::mutex positionMutex_;
  std::optional<POINT> position_;
  CallbackLifetime lifetime_;
};

}  // namespace platform::wayland
