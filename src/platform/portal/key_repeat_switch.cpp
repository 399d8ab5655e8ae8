#include "platform/portal/key_repeat_switch.h"

#include <array>

#include "platform/portal/gnome_key_repeat.h"
#include "platform/portal/kde_key_repeat.h"
#include "platform/portal/repeat_markers.h"

namespace platform::portal {
namespace {

// Every desktop's: a marker may come from a session of another desktop.
std::array<const RepeatSetting*, 2> Settings() { return {&PlasmaRepeatSetting(), &GnomeRepeatSetting()}; }

}  // namespace

std::unique_ptr<KeyRepeatSwitch> DesktopKeyRepeatSwitch() {
  if (PlasmaDesktop()) return std::make_unique<MarkedRepeatSwitch>(PlasmaRepeatSetting());
  if (GnomeDesktop()) return std::make_unique<MarkedRepeatSwitch>(GnomeRepeatSetting());
  return nullptr;
}

void RestoreStaleKeyRepeat() {
  for (const RepeatSetting* setting : Settings()) MarkedRepeatSwitch::RestoreStale(*setting);
}

void RestoreKeyRepeatFor(int pid) {
  for (const RepeatSetting* setting : Settings()) MarkedRepeatSwitch::RestoreFor(*setting, pid);
}

}  // namespace platform::portal
