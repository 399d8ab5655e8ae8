// The guardian: a child forked at start-up that blocks on a socket pair the program holds the other
// end of (a pipe that cannot raise SIGPIPE in the program). The program's clean end sends a goodbye
// first; any other end (SIGKILL, a crash) closes it without one, and the guardian then runs the
// backend's undo and leaves. It keeps neither the terminal nor the program's descriptors, and
// holds no connection to the desktop while it waits. What the backend must undo is kept in memory
// it shares with the guardian (SharedPage), so that telling it costs stores and no system call.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>

namespace platform::posix {

// Memory shared with a guardian forked later; nullptr when it cannot be had. Holds only lock-free
// atomics and plain values (no pointers: the two processes map it at their own addresses). With a
// path it is that file's (created 0600, zero-filled), so that it outlives both processes for the
// next start to read; the file is the caller's to remove. Without one, or when the file cannot be
// made, it is anonymous memory.
void* SharedPage(std::size_t size, const std::string& path = {});

// For each page file named prefix+PID in the marker folder (marker_files.h) whose process is gone:
// maps it read-only and calls take(page), which returns true when the page was its to undo; that
// file is then removed. Pages of another size are left alone (another build wrote them).
void TakeStaleSharedPages(const std::string& prefix, std::size_t size, const std::function<bool(const void*)>& take);

// Forks the guardian while the process has one thread. undo runs in the child after the program
// has gone without a goodbye. False when it could not be started (the program runs unguarded).
bool ForkGuardian(std::function<void()> undo);

// Unmaps a page of SharedPage and removes its file, if it has one.
void DropSharedPage(void* page, std::size_t size, const std::string& path);

// A Page shared at path (SharedPage), filled by fill, and the guardian forked to run undo on it; the
// page, or nullptr when either could not be had (the page and its file are gone then).
template <class Page>
Page* ForkGuardianWithPage(const std::string& path, const std::function<void(Page&)>& fill,
                           std::function<void(Page&)> undo) {
  void* memory = SharedPage(sizeof(Page), path);
  if (memory == nullptr) return nullptr;
  Page* page = new (memory) Page{};
  fill(*page);
  if (ForkGuardian([page, undo = std::move(undo)] { undo(*page); })) return page;
  DropSharedPage(memory, sizeof(Page), path);
  return nullptr;
}

// The clean end: the guardian leaves without undoing anything.
void DismissGuardianProcess();

}  // namespace platform::posix
