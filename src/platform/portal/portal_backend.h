// The portal backend's table, for the desktop dispatch (platform/desktop/): input through the
// xdg-desktop-portal's RemoteDesktop, on Wayland desktops without wlroots' protocols (KDE Plasma).
#pragma once

#include "platform/desktop/backend_table.h"

namespace platform::portal {

const desktop::BackendTable& Backend();

}  // namespace platform::portal
