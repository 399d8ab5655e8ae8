#include "platform/wayland_client/pointer_overlay.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "platform/input_messages.h"
#include "platform/wayland_client/layer_shell_glue.h"
#include "platform/wayland_client/picture_windows.h"

namespace platform::wayland {

struct OverlaySet::Overlay {
  std::uint32_t outputName = 0;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layerSurface = nullptr;
  wl_buffer* buffer = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  OverlaySet* owner = nullptr;
};

struct OverlayListeners {
  static void Configure(void* data, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
    auto* o = static_cast<OverlaySet::Overlay*>(data);
    o->owner->Configure(*o, serial, w, h);
  }
  static void Closed(void* data) {
    auto* o = static_cast<OverlaySet::Overlay*>(data);
    o->owner->Closed(*o);
  }
};

}  // namespace platform::wayland

extern "C" void tapora_overlay_configured(void* data, uint32_t serial, uint32_t width, uint32_t height) {
  platform::wayland::OverlayListeners::Configure(data, serial, width, height);
}

extern "C" void tapora_overlay_closed(void* data) { platform::wayland::OverlayListeners::Closed(data); }

namespace platform::wayland {

namespace {

void DestroyOverlay(OverlaySet::Overlay& o) {
  if (o.layerSurface != nullptr) tapora_overlay_destroy(o.layerSurface);
  if (o.surface != nullptr) wl_surface_destroy(o.surface);
  if (o.buffer != nullptr) wl_buffer_destroy(o.buffer);
}

// A fully transparent buffer of the output's size; its pages stay unwritten, so it costs no memory.
wl_buffer* TransparentBuffer(wl_shm* shm, std::uint32_t width, std::uint32_t height) {
  const std::int32_t stride = static_cast<std::int32_t>(width) * 4;
  const std::int32_t size = stride * static_cast<std::int32_t>(height);
  if (width == 0 || height == 0 || size <= 0) return nullptr;
  const int fd = memfd_create("tapora-overlay", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  wl_buffer* buffer = nullptr;
  if (ftruncate(fd, size) == 0) {
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                       stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
  }
  close(fd);
  return buffer;
}

}  // namespace

OverlaySet::OverlaySet(Client& client, bool crosshair) : client_(client) {
  if (client.layerShell == nullptr || client.compositor == nullptr || client.shm == nullptr) return;
  for (const auto& output : client.Outputs()) {
    auto o = std::make_unique<Overlay>();
    o->owner = this;
    o->outputName = output->name;
    o->surface = wl_compositor_create_surface(client.compositor);
    o->layerSurface = tapora_overlay_create(client.layerShell, o->surface, output->output, o.get());
    // The first commit, without a buffer, asks the compositor for the size.
    wl_surface_commit(o->surface);
    overlays_.push_back(std::move(o));
  }
  if (crosshair) crosshair_ = std::make_unique<Crosshair>(client);
  client.SetPointerEvents(this);
}

OverlaySet::~OverlaySet() {
  client_.SetPointerEvents(nullptr);
  for (auto& o : overlays_) DestroyOverlay(*o);
  crosshair_.reset();
  client_.Flush();
}

Crosshair::Crosshair(Client& client) : client_(client) {
  theme_ = wl_cursor_theme_load(nullptr, 24, client.shm);
  if (theme_ == nullptr) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(theme_, "crosshair");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(theme_, "left_ptr");
  if (cursor == nullptr || cursor->image_count == 0) return;
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (buffer == nullptr) return;
  surface_ = wl_compositor_create_surface(client.compositor);
  wl_surface_attach(surface_, buffer, 0, 0);
  wl_surface_damage(surface_, 0, 0, static_cast<std::int32_t>(image->width), static_cast<std::int32_t>(image->height));
  wl_surface_commit(surface_);
  hotspotX_ = static_cast<std::int32_t>(image->hotspot_x);
  hotspotY_ = static_cast<std::int32_t>(image->hotspot_y);
}

Crosshair::~Crosshair() {
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  if (theme_ != nullptr) wl_cursor_theme_destroy(theme_);
}

void Crosshair::Show(std::uint32_t serial) {
  if (surface_ != nullptr && client_.Pointer() != nullptr) {
    wl_pointer_set_cursor(client_.Pointer(), serial, surface_, hotspotX_, hotspotY_);
  }
}

UINT ReleaseMessage(std::uint32_t button) {
  switch (button) {
    case BTN_LEFT: return WM_LBUTTONUP;
    case BTN_RIGHT: return WM_RBUTTONUP;
    case BTN_MIDDLE: return WM_MBUTTONUP;
    default: return 0;  // extra buttons
  }
}

bool OverlaySet::Map() {
  // The first trip brings the configure events and sends the buffers; after the second the overlays
  // are on screen.
  return client_.Roundtrip() && client_.Roundtrip();
}

void OverlaySet::Configure(Overlay& o, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
  tapora_overlay_ack_configure(o.layerSurface, serial);
  if (o.buffer == nullptr || width != o.width || height != o.height) {
    if (o.buffer != nullptr) wl_buffer_destroy(o.buffer);
    o.buffer = TransparentBuffer(client_.shm, width, height);
    o.width = width;
    o.height = height;
  }
  if (o.buffer == nullptr) return;
  wl_surface_attach(o.surface, o.buffer, 0, 0);
  wl_surface_damage(o.surface, 0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  wl_surface_commit(o.surface);
}

void OverlaySet::Closed(Overlay& o) {
  if (entered_ == &o) entered_ = nullptr;
  DestroyOverlay(o);
  std::erase_if(overlays_, [&](const auto& p) { return p.get() == &o; });
}

void OverlaySet::Enter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  entered_ = nullptr;
  for (auto& o : overlays_) {
    if (o->surface == surface) entered_ = o.get();
  }
  if (entered_ == nullptr) return;
  if (crosshair_) crosshair_->Show(serial);
  SetPosition(x, y);
}

void OverlaySet::Leave(wl_surface* surface) {
  if (entered_ != nullptr && entered_->surface == surface) entered_ = nullptr;
}

void OverlaySet::Motion(double x, double y) {
  if (entered_ != nullptr) SetPosition(x, y);
}

void OverlaySet::SetPosition(double x, double y) {
  for (const auto& output : client_.Outputs()) {
    if (output->name != entered_->outputName || !output->Known()) continue;
    const auto lx = static_cast<std::int32_t>(std::floor(x)) + output->rect.x;
    const auto ly = static_cast<std::int32_t>(std::floor(y)) + output->rect.y;
    position_ = LayoutToPrimaryRelative(client_.Layout(), lx, ly);
  }
}

void OverlaySet::Button(std::uint32_t button, bool pressed) {
  if (pressed || !position_) return;
  const UINT message = ReleaseMessage(button);
  if (message != 0) releases_.push_back(Release{message, *position_});
}

std::vector<OverlaySet::Release> OverlaySet::TakeReleases() { return std::exchange(releases_, {}); }

// The pick: overlays on a connection of the window thread's own, read when the sink says so.
struct PointerCapture::Active {
  std::uint64_t serial = 0;
  std::unique_ptr<Client> client;
  std::unique_ptr<PickSurfaces> overlays;
  ReleaseHandler onRelease;
};

PointerCapture::PointerCapture(const SinkSlot& sink, Hooks hooks) : sink_(sink), hooks_(std::move(hooks)) {}

PointerCapture::~PointerCapture() { End(); }

void PointerCapture::NotePosition(std::optional<POINT> pt) {
  const std::lock_guard<std::mutex> lock(positionMutex_);
  position_ = pt;
}

std::optional<POINT> PointerCapture::Position() const {
  const std::lock_guard<std::mutex> lock(positionMutex_);
  return position_;
}

void PointerCapture::Nudge() {
  if (hooks_.nudge) hooks_.nudge();
}

void PointerCapture::End() {
  if (!active_) return;
  if (EventSink* sink = sink_.Get()) sink->UnwatchDescriptor(wl_display_get_fd(active_->client->display));
  NotePosition(std::nullopt);
  std::unique_ptr<Active> ending = std::move(active_);
  ending->overlays.reset();
  // Once the compositor has taken the overlays away, the window under the pointer gets it back.
  const bool gone = ending->client->Roundtrip();
  ending->client.reset();
  if (gone) Nudge();
}

void PointerCapture::Read() {
  if (!active_) return;
  // Everything on the socket now is read and dispatched, leaving nothing queued unseen.
  if (!active_->client->DispatchFor(0)) {
    End();
    return;
  }
  NotePosition(active_->overlays->Position());
  const std::uint64_t reading = active_->serial;
  for (const PickSurfaces::Release& release : active_->overlays->TakeReleases()) {
    // The handler may end the capture, or start another one.
    if (!active_ || active_->serial != reading) return;
    const ReleaseHandler handler = active_->onRelease;
    handler(release.message, release.pt);
  }
}

bool PointerCapture::Begin(ReleaseHandler onRelease) {
  if (active_) {
    active_->onRelease = std::move(onRelease);
    return true;
  }
  EventSink* sink = sink_.Get();
  if (sink == nullptr) return false;
  if (hooks_.prepare) hooks_.prepare();
  std::unique_ptr<Active> c = std::make_unique<Active>();
  c->serial = ++serials_;
  c->client = Client::Open(nullptr);
  if (!c->client || c->client->Pointer() == nullptr) return false;
  if (c->client->layerShell != nullptr) {
    c->overlays = std::make_unique<OverlaySet>(*c->client, true);
  } else if (c->client->Offers("xdg_wm_base")) {
    // The picture first: the windows must not be in it.
    std::optional<ScreenPicture> picture = hooks_.picture ? hooks_.picture() : std::nullopt;
    c->overlays = std::make_unique<PictureWindows>(*c->client, std::move(picture));
  } else {
    return false;
  }
  if (c->overlays->Empty() || !c->overlays->Map()) return false;
  // A click that follows goes to them, even one where the pointer already is.
  if (!c->overlays->Position()) Nudge();
  c->onRelease = std::move(onRelease);
  active_ = std::move(c);
  sink->WatchDescriptor(wl_display_get_fd(active_->client->display), lifetime_.Guard([this] { Read(); }));
  sink->CallSoon(lifetime_.Guard([this] { Read(); }));
  return true;
}

}  // namespace platform::wayland
