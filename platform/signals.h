// Signal dispositions of the programs.
//
// ignoreSigpipe: a peer that closes its end of a pipe must not kill a
// program in the middle of a write; the write fails with EPIPE instead and
// the program decides what to do. The agent tools call it first thing in
// main; the application does too.
#pragma once

namespace platform {

// Sets SIGPIPE to SIG_IGN for the whole process. Children started through
// platform/spawn.h get the default disposition back.
void ignoreSigpipe();

}  // namespace platform
