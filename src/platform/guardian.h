// A guardian for what the program holds on the desktop: keys and buttons a replay pressed and has
// not released, and the key-repeat setting a replay turned off. The program gives them back itself
// however it is asked to end; the guardian covers the endings it cannot see (SIGKILL, a crash), as
// a process of its own that outlives it and undoes what it still held.
#pragma once

namespace platform {

// Once, at start-up, while the process has a single thread and before the desktop is opened.
// Also puts back what an earlier instance on the same desktop left when it and its guardian were
// killed together. Does nothing where the desktop needs no guardian.
void StartGuardian();

// Everything held has been given back: the guardian leaves without touching the desktop. Once,
// when the program ends by its own path; later calls do nothing.
void DismissGuardian();

}  // namespace platform
