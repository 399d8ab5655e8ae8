// How the program ends when the session asks it to (SIGTERM at logout, SIGHUP when its terminal
// closes, SIGINT from Ctrl+C): by the path of the close box, so that a run releases what it holds
// and puts the key repeat back before the process goes. The signals are read on the window thread
// through the event path, never in a handler, so that the close path runs where it always runs.
#pragma once

namespace framework {

// Once, before any thread exists (the toolkit's included): blocks the ending signals in this
// thread, and so in every thread started later, and opens the descriptor they are read from.
// SIGXCPU is read there too: it drops a real-time worker back to normal scheduling.
void BlockEndingSignals();

// Window thread, once the window system is up: the blocked signals are acted on from now on.
void WatchEndingSignals();

// Ends the program as the close box would: open message boxes and file choosers close, every
// open dialog is closed, the main window last, and none opens any more. A second SIGINT after
// the first ends the process at once. Window thread; later calls do nothing.
void EndProgram(int signo);

// True once EndProgram has run: modal loops return at once with their cancel answer.
bool ProgramEnding();

// After the window has gone: ends the process by the signal that asked for the end, with its
// default action, so that the parent sees how the program ended. Returns when no signal did.
void RaiseEndingSignal();

// Forgets an earlier EndProgram (tests that end the program more than once in one process).
void ResetProgramEnding();

}  // namespace framework
