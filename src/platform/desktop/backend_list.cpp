// The list of backends: natively where the compositor offers all a backend needs (wlroots'
// protocols, else the desktop portal), through X11 anywhere else (in a Wayland session, XWayland).
#include "platform/desktop/backend_list.h"

#include "platform/portal/portal_backend.h"
#include "platform/wlroots/wlroots_backend.h"
#include "platform/x11/x11_backend.h"

namespace platform::desktop {

std::span<const BackendTable* const> Backends() {
  static const BackendTable* const list[] = {&wlroots::Backend(), &portal::Backend(), &x11::Backend()};
  return list;
}

const BackendTable& BeforeChoice() { return x11::Backend(); }

}  // namespace platform::desktop
