// SPDX-License-Identifier: GPL-3.0-or-later
// The crash marker: noticing at the next start that a run did not end
// cleanly, keeping a short crash log of each fatal signal or uncaught
// exception in "crash-logs" (the newest 5), and one line per unclean exit
// without a marker in "crash-logs/unclean-exits.log".
//
// Three files in the application folder carry the state from one run to the
// next: "running" (present while a run is under way), "crash-marker" (the
// signal's name, written by the handler) and "crash-backtrace" (its frames).
// Standard C++; file-system failures are ignored.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brindlex::CrashMarker {

// A run that did not end cleanly.
struct Pending {
    std::optional<std::string> top;                // the crash signature; absent for an unclean exit
    std::optional<std::filesystem::path> logFile;  // the crash log written
};

// The module whose frames name a crash: the program's own image.
constexpr const char* kModule = "brindlex";

std::filesystem::path path(const std::string& name);  // in the application folder
std::filesystem::path runningPath();
std::filesystem::path logsDirectory();

// Evaluates the files of the previous run (see evaluate). The caller sends
// "client_crash" for a Pending with a signature.
std::optional<Pending> checkPreviousRun(const std::string& module = kModule);
// Prepares the files and installs the handlers; false when the marker file
// cannot be opened (the run then has no handlers and no "running" file).
bool install();
// Removes "running": the run ends cleanly.
void markCleanExit();

// The evaluation behind checkPreviousRun, on explicit paths and time:
//  - no marker and no "running": a clean run, nothing written, absent;
//  - "running" only: one line appended to unclean-exits.log, a Pending
//    without signature;
//  - a marker: a crash log "<yyyyMMdd-HHmmss>-<marker>.txt" (a marker that is
//    not a known word counts as SIGUNKNOWN), pruned to 5, and a Pending
//    with the signature of the frames (reformatted) in `module`.
// The three files are removed afterwards in every case.
std::optional<Pending> evaluate(const std::filesystem::path& markerPath, const std::filesystem::path& backtracePath,
                                const std::filesystem::path& runningPath, const std::filesystem::path& logsDirectory,
                                std::chrono::system_clock::time_point now, const std::string& module = kModule);

// The crash signature (at most 32 characters) of frames in the four-column
// form "number image address symbol".
std::string topFrame(const std::string& signal, const std::string& backtrace, const std::string& module);

// A marker file's text; absent when missing, not UTF-8 or empty. The file
// is removed after reading.
std::optional<std::string> readMarker(const std::filesystem::path& file);
// Keeps the `keep` ".txt" files with the latest names.
void pruneLogs(const std::filesystem::path& folder, std::size_t keep);
void appendLine(const std::string& text, const std::filesystem::path& file);
// The six signal names, "SIGUNKNOWN" and "NSException".
bool isKnownMarker(const std::string& text);

}  // namespace brindlex::CrashMarker
