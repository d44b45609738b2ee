// SPDX-License-Identifier: GPL-3.0-or-later
// Fatal-signal and uncaught-exception handlers that leave a marker for the
// next start, and the reading of what they wrote.
//
// installCrashHandlers opens the marker and backtrace files in advance
// (O_CLOEXEC, mode 0600, emptied), loads the unwinder once, sets up a 64 KiB
// alternate signal stack and installs:
//  - for SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP and SIGFPE a handler that
//    writes the signal's name to the marker (one positioned write) and the
//    frames of the crashing thread to the backtrace file
//    (backtrace_symbols_fd), then raises the signal again with the default
//    disposition; it allocates nothing and touches nothing but the two
//    descriptors and a frame buffer fixed at install;
//  - a terminate hook for uncaught C++ exceptions that writes the marker
//    word "NSException" and a one-line report, then aborts (the SIGABRT
//    handler then replaces the marker and appends its frames).
// The descriptors stay open for the life of the process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct CrashFiles {
    std::filesystem::path marker;     // the signal's name
    std::filesystem::path backtrace;  // the frames or the exception report
};

// False when the marker file cannot be opened: then nothing is installed.
bool installCrashHandlers(const CrashFiles& files);

// The name of a fatal signal number ("SIGSEGV", ...), "SIGUNKNOWN" for others.
const char* fatalSignalName(int sig);

// One frame line as glibc writes it ("image(symbol+0xoff) [0xaddr]",
// "image(+0xoff) [0xaddr]" or "image [0xaddr]", the space optional) rewritten as four columns:
// the frame number, the image's base name, the address and the symbol,
// demangled, without its argument list and with spaces removed ("?" when
// the frame has none). Lines of any other shape are left out.
std::vector<std::string> reformatFrames(const std::string& rawBacktrace);

// The handlers, public so that their frames carry names a reader can skip.
struct CrashMarkerHandlers {
    static void fatalSignal(int sig);
    static void terminate();
};

}  // namespace platform
