// SPDX-License-Identifier: GPL-3.0-or-later
// Signal dispositions of the programs.
//
// ignoreSigpipe: a peer that closes its end of a pipe must not kill a
// program in the middle of a write; the write fails with EPIPE instead and
// the program decides what to do. The agent tools call it first thing in
// main; the application does too.
//
// terminationPipe: SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl-C) are
// turned into one byte each (the signal number) on a self-pipe, whose read
// end the caller watches from its event loop; the handler itself only
// writes, so everything else runs outside signal context.
//
// armTerminationWatchdog: a main thread busy in a long computation never
// reads that pipe. A watchdog thread, woken by the same signals, ends the
// process with _exit when the main thread has not taken the signal
// (terminationTaken) within `deadline`; one that took it gets `deadline`
// more for its orderly end (its own waits are bounded by then). `lastWords`
// runs on the watchdog thread just before the exit: it must be safe beside
// a busy main thread (removing a marker file is).
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Sets SIGPIPE to SIG_IGN for the whole process. Children started through
// platform/spawn.h get the default disposition back.
void ignoreSigpipe();

// Installs the termination handlers once and returns the read end of the
// self-pipe (non-blocking, close-on-exec), or -errno when the pipe cannot
// be made. Later calls return the same descriptor.
int terminationPipe();

// Starts the watchdog once (installing the handlers as terminationPipe
// does); later calls do nothing. False when it cannot start.
bool armTerminationWatchdog(std::chrono::milliseconds deadline, std::function<void()> lastWords = {});

// The main thread has taken the termination signal and is ending the
// process itself.
void terminationTaken();

}  // namespace platform
