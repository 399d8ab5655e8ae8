// Key repeat held back during a replay on GNOME: org.gnome.desktop.peripherals.keyboard's delay made
// endless, its rate kept. The user's value, or its absence from their dconf database, is kept in a
// marker (repeat_markers.h) and put back exactly: an unset key is reset, so the database is as
// before.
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
#include "platform/portal/repeat_markers.h"

namespace platform::portal {

// gsettings get's answer for a uint32 key ("uint32 500"): the number; nullopt for anything else.
std::optional<std::string> GsettingsUint32(const std::string& output);

// GNOME's delay, for MarkedRepeatSwitch.
const RepeatSetting& GnomeRepeatSetting();

}  // namespace platform::portal
