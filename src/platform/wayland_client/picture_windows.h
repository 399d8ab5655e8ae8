// The pick where the compositor has no layer-shell (mutter): one fullscreen window per output. mutter
// paints black behind a fullscreen surface that is not opaque, and a maximized window leaves out
// gnome-shell's top bar and the other outputs; so each window is opaque and shows its output as it
// was just before (a still picture), and takes every button over it, top bar included. Escape takes
// them all away, the compositor's close the one it names (as a layer-shell overlay's closed does);
// without windows the pick reports nothing more. mutter enters a window that appears under a still
// pointer on the frame that shows it, while its map animation may still scale it (bare mutter), and
// corrects the point only on the next motion.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/wayland_client/pointer_overlay.h"

struct wl_keyboard;
struct xdg_wm_base;

namespace platform::wayland {

class PictureWindows : public PickSurfaces {
 public:
  // Windows on every output of the client's layout, painting the part of the picture that output
  // covered; plain grey where there is no picture (never black: that is what mutter shows of a
  // window it takes for translucent, and a user would take it for a broken screen).
  PictureWindows(Client& client, std::optional<ScreenPicture> picture);
  ~PictureWindows() override;
  PictureWindows(const PictureWindows&) = delete;
  PictureWindows& operator=(const PictureWindows&) = delete;

  bool Empty() const override { return windows_.empty(); }
  // Until every window has been configured, painted and shown once (its first frame done).
  bool Map() override;
  std::optional<POINT> Position() const override { return position_; }
  std::vector<Release> TakeReleases() override;

  void Enter(std::uint32_t serial, wl_surface* surface, double x, double y) override;
  void Leave(wl_surface* surface) override;
  void Motion(double x, double y) override;
  void Button(std::uint32_t button, bool pressed) override;

  struct Window;
  // From the listeners.
  void Configure(Window& window, std::uint32_t serial);
  void Close(Window& window);
  void CloseAll();
  void Ping(std::uint32_t serial);

 private:
  void Paint(Window& window);
  void SetPosition(double x, double y);

  Client& client_;
  std::optional<ScreenPicture> picture_;
  xdg_wm_base* wmBase_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  Window* entered_ = nullptr;
  std::optional<POINT> position_;
  std::vector<Release> releases_;
  std::unique_ptr<Crosshair> crosshair_;
};

// The part of a picture of the layout's bounding box that one output covered, scaled to a buffer
// of width x height (0xXXRRGGBB, row by row); grey where the picture does not reach. Pure.
std::vector<std::uint32_t> PictureOfOutput(const ScreenPicture* picture, const OutputRect& box, const OutputRect& output,
                                           std::int32_t width, std::int32_t height);

}  // namespace platform::wayland
