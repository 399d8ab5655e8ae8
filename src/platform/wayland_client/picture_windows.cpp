#include "platform/wayland_client/picture_windows.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {
// Not black, which is what mutter shows of a broken or translucent fullscreen window.
constexpr std::uint32_t kNoPicture = 0xff808080;
constexpr std::uint32_t kHighestWmBase = 3;
}  // namespace

struct PictureWindows::Window {
  PictureWindows* owner = nullptr;
  std::uint32_t outputName = 0;
  OutputRect rect;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  wl_callback* frame = nullptr;
  std::int32_t pendingWidth = 0;  // from the last toplevel configure; 0: ours to choose
  std::int32_t pendingHeight = 0;
  std::int32_t width = 0;  // of the buffer attached
  std::int32_t height = 0;
  bool shown = false;  // its first frame is done
};

namespace {

void DestroyWindow(PictureWindows::Window& w) {
  if (w.frame != nullptr) wl_callback_destroy(w.frame);
  if (w.toplevel != nullptr) xdg_toplevel_destroy(w.toplevel);
  if (w.xdgSurface != nullptr) xdg_surface_destroy(w.xdgSurface);
  if (w.surface != nullptr) wl_surface_destroy(w.surface);
  if (w.buffer != nullptr) wl_buffer_destroy(w.buffer);
}

wl_buffer* OpaqueBuffer(wl_shm* shm, const std::vector<std::uint32_t>& pixels, std::int32_t width, std::int32_t height) {
  const std::int32_t stride = width * 4;
  const std::int32_t size = stride * height;
  if (width <= 0 || height <= 0 || size <= 0) return nullptr;
  const int fd = memfd_create("tapora-picture", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  wl_buffer* buffer = nullptr;
  if (ftruncate(fd, size) == 0) {
    void* data = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
      std::memcpy(data, pixels.data(), static_cast<std::size_t>(size));
      munmap(data, static_cast<std::size_t>(size));
      wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
      buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
      wl_shm_pool_destroy(pool);
    }
  }
  close(fd);
  return buffer;
}

void WmBasePing(void* data, xdg_wm_base*, std::uint32_t serial) { static_cast<PictureWindows*>(data)->Ping(serial); }
const xdg_wm_base_listener kWmBaseListener = {WmBasePing};

void SurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
  auto* w = static_cast<PictureWindows::Window*>(data);
  w->owner->Configure(*w, serial);
}
const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
  auto* w = static_cast<PictureWindows::Window*>(data);
  w->pendingWidth = width;
  w->pendingHeight = height;
}
void ToplevelClose(void* data, xdg_toplevel*) {
  auto* w = static_cast<PictureWindows::Window*>(data);
  w->owner->Close(*w);
}
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds};

void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* w = static_cast<PictureWindows::Window*>(data);
  wl_callback_destroy(callback);
  w->frame = nullptr;
  w->shown = true;
}
const wl_callback_listener kFrameListener = {FrameDone};

// The keyboard comes with the focus the windows take: Escape gives up the pick.
void KeyboardKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
void KeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
  if (key == KEY_ESC && state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<PictureWindows*>(data)->CloseAll();
}
void KeyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void KeyboardRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

}  // namespace

std::vector<std::uint32_t> PictureOfOutput(const ScreenPicture* picture, const OutputRect& box, const OutputRect& output,
                                           std::int32_t width, std::int32_t height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)),
                                    kNoPicture);
  const bool usable = picture != nullptr && picture->width > 0 && picture->height > 0 && box.width > 0 &&
                      box.height > 0 && output.width > 0 && output.height > 0 &&
                      picture->pixels.size() == static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
  if (!usable || width <= 0 || height <= 0) return pixels;
  // Buffer pixel -> layout point -> picture pixel, each at its pixel's top-left corner (scale 1:
  // the identity); the picture spans the bounding box, whatever its own size. In whole numbers
  // throughout: the layout point of a buffer of device pixels falls between logical pixels.
  auto source = [](std::int64_t b, std::int64_t bufferSize, std::int64_t outOrigin, std::int64_t outSize,
                   std::int64_t boxOrigin, std::int64_t boxSize, std::int64_t pictureSize) -> std::int64_t {
    const std::int64_t layoutTimesBuffer = (outOrigin - boxOrigin) * bufferSize + b * outSize;
    const std::int64_t scaled = layoutTimesBuffer * pictureSize;
    const std::int64_t divisor = boxSize * bufferSize;
    return scaled >= 0 ? scaled / divisor : -((-scaled + divisor - 1) / divisor);
  };
  std::vector<std::int64_t> columns(static_cast<std::size_t>(width));
  for (std::int32_t bx = 0; bx < width; ++bx) {
    columns[static_cast<std::size_t>(bx)] = source(bx, width, output.x, output.width, box.x, box.width, picture->width);
  }
  for (std::int32_t by = 0; by < height; ++by) {
    const std::int64_t py = source(by, height, output.y, output.height, box.y, box.height, picture->height);
    if (py < 0 || py >= picture->height) continue;
    const std::uint32_t* row = picture->pixels.data() + py * picture->width;
    std::uint32_t* out = pixels.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(width);
    for (std::int32_t bx = 0; bx < width; ++bx) {
      const std::int64_t px = columns[static_cast<std::size_t>(bx)];
      if (px >= 0 && px < picture->width) out[bx] = row[px] | 0xff000000u;
    }
  }
  return pixels;
}

PictureWindows::PictureWindows(Client& client, std::optional<ScreenPicture> picture)
    : client_(client), picture_(std::move(picture)) {
  if (client.compositor == nullptr || client.shm == nullptr) return;
  wmBase_ = static_cast<xdg_wm_base*>(client.Bind(&xdg_wm_base_interface, kHighestWmBase));
  if (wmBase_ == nullptr) return;
  xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
  for (const auto& output : client.Outputs()) {
    if (!output->Known()) continue;
    auto w = std::make_unique<Window>();
    w->owner = this;
    w->outputName = output->name;
    w->rect = output->rect;
    w->surface = wl_compositor_create_surface(client.compositor);
    w->xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, w->surface);
    xdg_surface_add_listener(w->xdgSurface, &kSurfaceListener, w.get());
    w->toplevel = xdg_surface_get_toplevel(w->xdgSurface);
    xdg_toplevel_add_listener(w->toplevel, &kToplevelListener, w.get());
    xdg_toplevel_set_title(w->toplevel, "Tapora");
    xdg_toplevel_set_app_id(w->toplevel, "org.tapora.Tapora");
    xdg_toplevel_set_fullscreen(w->toplevel, output->output);
    // The first commit, without a buffer, asks for the configure.
    wl_surface_commit(w->surface);
    windows_.push_back(std::move(w));
  }
  if ((client.seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && client.seat != nullptr) {
    keyboard_ = wl_seat_get_keyboard(client.seat);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  }
  crosshair_ = std::make_unique<Crosshair>(client);
  client.SetPointerEvents(this);
}

PictureWindows::~PictureWindows() {
  client_.SetPointerEvents(nullptr);
  for (auto& w : windows_) DestroyWindow(*w);
  windows_.clear();
  crosshair_.reset();
  if (keyboard_ != nullptr) wl_keyboard_release(keyboard_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  client_.Flush();
}

bool PictureWindows::Map() {
  // Configured and painted within a few trips; shown once the compositor has drawn a frame of each.
  // The wait is bounded: a window the compositor never draws (an output going away) is no reason
  // to hang the window thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (!client_.Roundtrip()) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool all = std::all_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->shown; });
    if (all) break;
    if (!client_.DispatchFor(50)) return false;
  }
  return client_.Roundtrip();
}

void PictureWindows::Ping(std::uint32_t serial) {
  if (wmBase_ != nullptr) xdg_wm_base_pong(wmBase_, serial);
}

void PictureWindows::Configure(Window& w, std::uint32_t serial) {
  xdg_surface_ack_configure(w.xdgSurface, serial);
  const std::int32_t width = w.pendingWidth > 0 ? w.pendingWidth : w.rect.width;
  const std::int32_t height = w.pendingHeight > 0 ? w.pendingHeight : w.rect.height;
  if (w.buffer != nullptr && width == w.width && height == w.height) {
    wl_surface_commit(w.surface);
    return;
  }
  if (w.buffer != nullptr) wl_buffer_destroy(w.buffer);
  w.width = width;
  w.height = height;
  Paint(w);
}

void PictureWindows::Paint(Window& w) {
  std::vector<OutputRect> layout = client_.Layout();
  const std::optional<OutputRect> box = BoundingBox(layout);
  const std::vector<std::uint32_t> pixels =
      PictureOfOutput(picture_ ? &*picture_ : nullptr, box.value_or(OutputRect{}), w.rect, w.width, w.height);
  w.buffer = OpaqueBuffer(client_.shm, pixels, w.width, w.height);
  if (w.buffer == nullptr) return;
  wl_region* opaque = wl_compositor_create_region(client_.compositor);
  wl_region_add(opaque, 0, 0, w.width, w.height);
  wl_surface_set_opaque_region(w.surface, opaque);
  wl_region_destroy(opaque);
  wl_surface_attach(w.surface, w.buffer, 0, 0);
  wl_surface_damage(w.surface, 0, 0, w.width, w.height);
  if (w.frame == nullptr && !w.shown) {
    w.frame = wl_surface_frame(w.surface);
    wl_callback_add_listener(w.frame, &kFrameListener, &w);
  }
  wl_surface_commit(w.surface);
}

void PictureWindows::Close(Window& w) {
  if (entered_ == &w) {
    entered_ = nullptr;
    position_.reset();
  }
  DestroyWindow(w);
  std::erase_if(windows_, [&](const auto& p) { return p.get() == &w; });
  client_.Flush();
}

void PictureWindows::CloseAll() {
  while (!windows_.empty()) Close(*windows_.front());
}

void PictureWindows::Enter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  entered_ = nullptr;
  for (auto& w : windows_) {
    if (w->surface == surface) entered_ = w.get();
  }
  if (entered_ == nullptr) return;
  if (crosshair_) crosshair_->Show(serial);
  SetPosition(x, y);
}

void PictureWindows::Leave(wl_surface* surface) {
  if (entered_ != nullptr && entered_->surface == surface) entered_ = nullptr;
}

void PictureWindows::Motion(double x, double y) {
  if (entered_ != nullptr) SetPosition(x, y);
}

void PictureWindows::SetPosition(double x, double y) {
  // The surface covers its output: a surface-local point is an offset from the output's corner
  // in logical pixels, whatever the output's scale.
  for (const auto& output : client_.Outputs()) {
    if (output->name != entered_->outputName || !output->Known()) continue;
    const auto lx = static_cast<std::int32_t>(std::floor(x)) + output->rect.x;
    const auto ly = static_cast<std::int32_t>(std::floor(y)) + output->rect.y;
    position_ = LayoutToPrimaryRelative(client_.Layout(), lx, ly);
  }
}

void PictureWindows::Button(std::uint32_t button, bool pressed) {
  if (pressed || !position_) return;
  const UINT message = ReleaseMessage(button);
  if (message != 0) releases_.push_back(Release{message, *position_});
}

std::vector<PickSurfaces::Release> PictureWindows::TakeReleases() { return std::exchange(releases_, {}); }

}  // namespace platform::wayland
