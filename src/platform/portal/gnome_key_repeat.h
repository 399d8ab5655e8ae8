// Key repeat held back during a replay on GNOME: org.gnome.desktop.peripherals.keyboard's delay made
// endless, its rate kept (a rate of 0, or repeat off, kills any Qt client with a key down at that
// moment). The user's value, or its absence from their dconf database, is kept in a marker
// (repeat_markers.h) and put back exactly: an unset key is reset, so the database is as before.
//
// The user's own value is read with GIO (only GSettings tells a value set from the schema's
// default); every write runs gsettings (libglib2.0-bin, on every GNOME desktop) with a fixed argv,
// and a second gsettings reads it back: a write that did not reach the database (no dconf service,
// GIO's memory backend) counts as failed. The guardian and the start-up restore use gsettings
// alone, with no GIO in the process before the guardian is forked. Any thread; the owner
// serialises calls.
#pragma once

#include <optional>
#include <string>

#include "platform/portal/current_desktop.h"
#include "platform/portal/key_repeat_switch.h"
#include "platform/portal/repeat_markers.h"

namespace platform::portal {

// gsettings get's answer for a uint32 key ("uint32 500"): the number; nullopt for anything else.
std::optional<std::string> GsettingsUint32(const std::string& output);

class GnomeKeyRepeat final : public KeyRepeatSwitch {
 public:
  static constexpr const char* kEndless = "2147483647";

  static bool Applies() { return GnomeDesktop(); }

  // Makes the delay endless; false (nothing changed) without gsettings, the schema, or a database
  // that keeps the value.
  bool Suppress() override;
  void Restore() override;
  bool Suppressed() const { return markers_.Kept(); }

  // What instances that are gone left switched off: put back, their markers removed. At start, and
  // in the guardian (pid: the program's, whose marker is the one to take).
  static void RestoreStale();
  static void RestoreFor(int pid);

 private:
  static RepeatMarkers Markers();
  RepeatMarkers markers_ = Markers();
};

}  // namespace platform::portal
