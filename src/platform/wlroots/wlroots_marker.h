// What the Wayland backend changed in the compositor, kept in a marker file (platform/posix/
// marker_files.h) while it lasts: our hotkey bindings and the old key-repeat rate of virtual
// keyboards. sway cannot list runtime bindings, so when the program and its guardian are killed
// together only this file tells the next start what to remove. Internal to the wayland backend.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::wlroots {

struct CompositorChanges {
  // The IPC socket of the compositor the changes were made in.
  std::string swaySocket;
  pid_t pid = 0;
  // What follows "unbindsym " to remove each binding.
  std::vector<std::string> bindings;
  // The rate to put back, while the repeat is changed.
  std::optional<int> oldRepeatRate;

  bool Empty() const { return bindings.empty() && !oldRepeatRate; }
};

// A binding's unbind text as this program writes it: flags and a key combination only, so that a
// marker can never carry a second command (sway splits commands at ';' and ',').
bool SafeBindingText(const std::string& text);

std::string FormatCompositorMarker(const CompositorChanges& changes);
// False for anything this program did not write, or a binding text that is not SafeBindingText.
bool ParseCompositorMarker(const std::string& text, CompositorChanges* changes);

// This process's marker: written while anything is changed, removed once nothing is.
void WriteCompositorMarker(const CompositorChanges& changes);
std::string CompositorMarkerPath(pid_t pid);

// The markers of processes that are gone, for the compositor at swaySocket; each is removed once
// undo has run for it.
void ApplyStaleCompositorMarkers(const std::string& swaySocket,
                                 const std::function<void(const CompositorChanges&)>& undo);

}  // namespace platform::wlroots
