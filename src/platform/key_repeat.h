// The desktop's auto-repeat of keys held down through synthetic input. A replay holds a key for as
// long as its recording says and the recording already holds the repeats the user's key made, so
// the desktop must add none of its own while the replay runs; the user's own keyboards keep their
// repeat. Any thread; one caller at a time (the running worker).
#pragma once

namespace platform {

// Turns auto-repeat off for synthetic keys only. False when the desktop offers no way to do that
// (keys held by a replay then repeat as the desktop's settings say).
bool SuppressSyntheticKeyRepeat();

// Sets it back as it was before the matching suppress; nothing when none is in effect.
void RestoreSyntheticKeyRepeat();

}  // namespace platform
