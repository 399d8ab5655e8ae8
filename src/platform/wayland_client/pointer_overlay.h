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

// What a pick puts over every output to take the pointer's buttons: the layer-shell overlays, or
// where the compositor has no layer-shell, fullscreen windows painting the screen as it was
// (picture_windows.h).
class PickSurfaces : public PointerEvents {
 public:
  struct Release {
    UINT message = 0;
    POINT pt{};
  };
  virtual bool Empty() const = 0;
  // Waits until the compositor has put them on screen; false when the connection broke.
  virtual bool Map() = 0;
  // Where the pointer is, relative to the primary output's corner, once one of them was entered.
  virtual std::optional<POINT> Position() const = 0;
  // Button releases seen since the last call, in order.
  virtual std::vector<Release> TakeReleases() = 0;
};

// A button of the pointer as the pick reports its release: WM_LBUTTONUP and so on, 0 for others.
UINT ReleaseMessage(std::uint32_t button);

// The crosshair pointer the pick shows over its surfaces, from the cursor theme; none without one.
class Crosshair {
 public:
  explicit Crosshair(Client& client);
  ~Crosshair();
  Crosshair(const Crosshair&) = delete;
  Crosshair& operator=(const Crosshair&) = delete;
  // On the pointer's entering one of our surfaces.
  void Show(std::uint32_t serial);

 private:
  Client& client_;
  wl_cursor_theme* theme_ = nullptr;
  wl_surface* surface_ = nullptr;
  std::int32_t hotspotX_ = 0;
  std::int32_t hotspotY_ = 0;
};

class OverlaySet : public PickSurfaces {
 public:

  // Overlays on every output of the client's layout, which the caller then gets mapped by handling
  // the compositor's configure events; with a crosshair pointer over them when crosshair is set and
  // a cursor theme exists. The set takes the client's pointer events until destroyed.
  OverlaySet(Client& client, bool crosshair);
  ~OverlaySet() override;
  OverlaySet(const OverlaySet&) = delete;
  OverlaySet& operator=(const OverlaySet&) = delete;

  bool Empty() const override { return overlays_.empty(); }
  // sway 1.7 and KWin have given the pointer to the overlay under it by then. sway 1.10 looks for the
  // surface under the pointer before the overlay's buffer is in its scene, and leaves the pointer
  // (and the next click) with the window below until the pointer moves: while Position() is
  // unknown, callers nudge it.
  bool Map() override;
  std::optional<POINT> Position() const override { return position_; }
  std::vector<Release> TakeReleases() override;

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

  Client& client_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  Overlay* entered_ = nullptr;
  std::optional<POINT> position_;
  std::vector<Release> releases_;
  std::unique_ptr<Crosshair> crosshair_;
};

// The screen as it was just before a pick, over the whole layout's bounding box: 0xXXRRGGBB pixels,
// row by row.
struct ScreenPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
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
    // Where the compositor has no layer-shell (mutter): the picture the pick's windows paint,
    // taken before they appear; nullopt when none can be had.
    std::function<std::optional<ScreenPicture>()> picture;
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
