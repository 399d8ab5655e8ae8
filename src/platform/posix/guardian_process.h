// The guardian: a child forked at start-up that blocks on a socket pair the program holds the other
// end of (a pipe that cannot raise SIGPIPE in the program). The program's clean end sends a goodbye
// first; any other end (SIGKILL, a crash) closes it without one, and the guardian then runs the
// backend's undo and leaves. It keeps neither the terminal nor the program's descriptors, and
// holds no connection to the desktop while it waits. What the backend must undo is kept in memory
// it shares with the guardian (SharedPage), so that telling it costs stores and no system call.
#pragma once

#include <cstddef>
#include <functional>

namespace platform::posix {

// Memory shared with a guardian forked later; nullptr when it cannot be had. Holds only lock-free
// atomics and plain values (no pointers: the two processes map it at their own addresses).
void* SharedPage(std::size_t size);

// Forks the guardian while the process has one thread. undo runs in the child after the program
// has gone without a goodbye. False when it could not be started (the program runs unguarded).
bool ForkGuardian(std::function<void()> undo);

// The clean end: the guardian leaves without undoing anything.
void DismissGuardianProcess();

}  // namespace platform::posix
