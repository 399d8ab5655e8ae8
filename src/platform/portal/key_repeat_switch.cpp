#include "platform/portal/key_repeat_switch.h"

#include "platform/portal/gnome_key_repeat.h"
#include "platform/portal/kde_key_repeat.h"

namespace platform::portal {

std::unique_ptr<KeyRepeatSwitch> DesktopKeyRepeatSwitch() {
  if (KdeKeyRepeat::Applies()) return std::make_unique<KdeKeyRepeat>();
  if (GnomeKeyRepeat::Applies()) return std::make_unique<GnomeKeyRepeat>();
  return nullptr;
}

void RestoreStaleKeyRepeat() {
  KdeKeyRepeat::RestoreStale();
  GnomeKeyRepeat::RestoreStale();
}

void RestoreKeyRepeatFor(int pid) {
  KdeKeyRepeat::RestoreFor(pid);
  GnomeKeyRepeat::RestoreFor(pid);
}

}  // namespace platform::portal
