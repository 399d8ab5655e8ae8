// The choice of backend, made once at start-up before the window system starts.
#include <cstdlib>
#include <string>

#include "platform/desktop.h"
#include "platform/desktop/chosen_backend.h"
#include "platform/wayland/wayland_table.h"
#include "platform/x11/x11_backend.h"

namespace platform {
namespace {

const desktop::BackendTable* g_chosen = nullptr;
DesktopKind g_kind = DesktopKind::kX11;

// Both globals change together and only on success, so a refused backend leaves the earlier choice
// in place. The table's address is kept, so the table must live as long as it can be used.
bool Choose(const desktop::BackendTable& table, DesktopKind kind, std::string* why) {
  if (!table.Available(why)) return false;
  g_chosen = &table;
  g_kind = kind;
  return true;
}

}  // namespace

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (display != nullptr && *display != '\0') || (session != nullptr && std::string(session) == "wayland");
}

bool DesktopAvailable(std::string* why) {
  // Settled before the backend is picked, so forcing x11 inside a Wayland session still reports
  // kXWayland.
  const DesktopKind x11Kind = WaylandSession() ? DesktopKind::kXWayland : DesktopKind::kX11;
  const char* forced = std::getenv("TAPORA_BACKEND");
  // An unset variable and an empty one both leave the choice automatic.
  const std::string choice = forced != nullptr ? forced : "";
  if (choice == "x11") return Choose(x11::Backend(), x11Kind, why);
  if (choice == "wayland") return Choose(wayland::Backend(), DesktopKind::kWlroots, why);
  if (!choice.empty()) {
    if (why != nullptr) *why = "TAPORA_BACKEND must be x11 or wayland, not \"" + choice + "\"";
    return false;
  }
  // Natively where the compositor offers all the backend needs; through XWayland anywhere else.
  if (WaylandSession() && Choose(wayland::Backend(), DesktopKind::kWlroots, nullptr)) return true;
  // The native attempt above passes null for its reason, so when both backends refuse, *why
  // carries only what the X11 one reports.
  return Choose(x11::Backend(), x11Kind, why);
}

DesktopKind ChosenDesktop() { return g_kind; }

namespace desktop {

const BackendTable& Chosen() { return g_chosen != nullptr ? *g_chosen : x11::Backend(); }

}  // namespace desktop
}  // namespace platform
