// SPDX-License-Identifier: GPL-3.0-or-later
// Crash marker files, crash logs and crash signatures.
#include "shell/crashmarker.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "platform/xdgpaths.h"

namespace brindlex::CrashMarker {
namespace fs = std::filesystem;

namespace {

// The result must fit in 63 characters, as the contents of buf are unspecified when strftime()
// runs out of room. The longer of the two formats used below gives 19.
std::string localTime(std::chrono::system_clock::time_point now, const char* format) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// A file that is missing or cannot be opened reads as an empty string, which evaluate() reports as
// no backtrace captured.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    if (in) ss << in.rdbuf();
    return ss.str();
}

// The text goes to a neighbour file that is then renamed over the target, so a reader finds either
// the old contents or the complete new ones. Failures are not reported to the caller.
void writeAtomically(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".tmp";
    {
        // The stream lives in its own scope so that the file is closed before it is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text;
        if (!out.flush()) return;
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) fs::remove(tmp, ec);
}

// Each character of seps separates, and runs of them yield no empty pieces: "a  b" split at spaces
// gives a and b.
std::vector<std::string> split(const std::string& s, const char* seps) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find_first_of(seps, i);
        if (j == std::string::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool isInteger(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

fs::path path(const std::string& name) { return platform::appFolder() / name; }
fs::path runningPath() { return path("running"); }
fs::path logsDirectory() { return path("crash-logs"); }

// The match is exact, so a marker followed by a newline does not count as known.
bool isKnownMarker(const std::string& t) {
    for (const char* w : {"SIGILL", "SIGTRAP", "SIGABRT", "SIGFPE", "SIGBUS", "SIGSEGV", "SIGUNKNOWN", "NSException"})
        if (t == w) return true;
    return false;
}

// Reading consumes the marker: the file is removed before its contents are judged, so the same
// crash is not reported twice. An empty or non-UTF-8 marker therefore counts as none.
std::optional<std::string> readMarker(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    in.close();
    std::error_code ec;
    fs::remove(file, ec);
    std::string text = ss.str();
    if (text.empty() || !platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

// Log names begin with year, month, day and time, so sorting by name puts the oldest first. The
// .txt filter spares unclean-exits.log.
void pruneLogs(const fs::path& folder, std::size_t keep) {
    std::error_code ec;
    std::vector<fs::path> logs;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".txt") logs.push_back(it->path());
    if (ec || logs.size() <= keep) return;
    std::sort(logs.begin(), logs.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    // With 7 logs and keep = 5, the indices 0 and 1 are removed. Adding keep to i avoids an
    // unsigned subtraction that could wrap.
    for (size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i], ec);
}

// O_CREAT is absent, so a file that does not exist yet fails to open and is created by
// writeAtomically() with this line as its contents.
void appendLine(const std::string& text, const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        writeAtomically(file, text);
        return;
    }
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Builds a short signature, such as SIGSEGV-main, from the first frame that belongs to the module.
// If no frame does, the name of the first other image stands in for the symbol.
std::string topFrame(const std::string& signal, const std::string& backtrace, const std::string& module) {
    std::string frame, fallback;
    bool haveFallback = false, found = false;
    for (const std::string& line : split(backtrace, "\n")) {
        auto cols = split(line, " \t");
        // A frame line has an index, image, address and symbol in its first four columns; anything
        // shorter or without a leading number is skipped.
        if (cols.size() <= 3 || !isInteger(cols[0])) continue;
        const std::string& image = cols[1];
        const std::string& symbol = cols[3];
        // Frames of the signal handler and of the system's signal trampoline sit above the real
        // crash and would give every crash the same signature.
        if (symbol.find("CrashMarker") != std::string::npos || symbol.find("handleFatalSignal") != std::string::npos ||
            symbol == "_sigtramp" || symbol == "__restore_rt")
            continue;
        if (image == module) {
            frame = symbol;
            found = true;
            break;
        }
        if (!haveFallback) {
            fallback = image;
            haveFallback = true;
        }
    }
    std::string candidate = found && !frame.empty() ? frame : fallback;
    // Strips the start of a Swift mangled name: for module App, $s3App4main first loses $s, then
    // 3App, and 4main is left.
    if (candidate.rfind("$s", 0) == 0) candidate.erase(0, 2);
    const std::string marker = std::to_string(module.size()) + module;
    if (candidate.rfind(marker, 0) == 0) candidate.erase(0, marker.size());
    for (char& c : candidate) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep) c = '-';
    }
    // The whole signature has at most 32 characters: SIGSEGV has 7, which leaves 24 after the
    // dash. The signed arithmetic lets an overlong signal give a negative room instead of
    // wrapping.
    const int room = 31 - static_cast<int>(signal.size());
    if (room <= 3) return signal;
    std::string cut = candidate.substr(0, static_cast<size_t>(room));
    // Trimmed after the cut, since the cut itself can leave a dash at the end. A candidate that is
    // empty or all dashes gives the bare signal.
    size_t b = cut.find_first_not_of('-');
    if (b == std::string::npos) return signal;
    size_t e = cut.find_last_not_of('-');
    return signal + "-" + cut.substr(b, e - b + 1);
}

// A marker means a crash and yields a signature and a log; a leftover running file alone means an
// unclean exit and yields an empty Pending; neither yields nothing.
std::optional<Pending> evaluate(const fs::path& markerPath, const fs::path& backtracePath, const fs::path& running,
                                const fs::path& logs, std::chrono::system_clock::time_point now,
                                const std::string& module) {
    std::optional<std::string> marker = readMarker(markerPath);
    std::error_code ec;
    const bool wasRunning = fs::exists(running, ec);
    std::optional<Pending> result;
    if (marker || wasRunning) {
        const std::string backtrace = readAll(backtracePath);
        (void)platform::mkdirs(logs, 0777);
        if (!marker) {
            appendLine(localTime(now, "%Y-%m-%d %H:%M:%S") +
                           " unclean exit (no signal marker: force quit / killed / power loss)\n",
                       logs / "unclean-exits.log");
            result = Pending{};
        } else {
            // A marker is only ever one of the known words; anything else
            // (a damaged file) must not become part of a file name.
            const std::string m = isKnownMarker(*marker) ? *marker : "SIGUNKNOWN";
            const fs::path log = logs / (localTime(now, "%Y%m%d-%H%M%S") + "-" + m + ".txt");
            std::string text = "signal: " + m + "\ntime: " + localTime(now, "%Y-%m-%d %H:%M:%S") +
                               "\napp: " + platform::appVersion() + "\nos: " + platform::osVersionText() + "\n\n";
            text += backtrace.empty() ? std::string("(no backtrace captured)\n") : backtrace;
            writeAtomically(log, text);
            pruneLogs(logs, 5);
            std::string frames;
            // The log keeps the backtrace as captured; only the signature is taken from the
            // reformatted frames.
            for (const std::string& f : platform::reformatFrames(backtrace)) frames += f + "\n";
            result = Pending{topFrame(m, frames, module), log};
        }
    }
    // Removed only after everything has been read, and in every case, so the next start does not
    // report this run again. A file that is already gone is no error.
    for (const fs::path& p : {markerPath, backtracePath, running}) fs::remove(p, ec);
    return result;
}

std::optional<Pending> checkPreviousRun(const std::string& module) {
    return evaluate(path("crash-marker"), path("crash-backtrace"), runningPath(), logsDirectory(),
                    std::chrono::system_clock::now(), module);
}

// The previous run is checked first, because that check deletes the same paths this run is about
// to use. Written earlier, the running file would be taken for an unclean exit and removed. If the
// handlers cannot be installed, no running file is left behind.
bool install() {
    checkPreviousRun();
    platform::ensureAppFolder();
    if (!platform::installCrashHandlers({path("crash-marker"), path("crash-backtrace")})) return false;
    writeAtomically(runningPath(), "running\n");
    return true;
}

// Has to be called on every orderly exit; otherwise the next start finds the running file and logs
// an unclean exit.
void markCleanExit() {
    std::error_code ec;
    fs::remove(runningPath(), ec);
}

}  // namespace brindlex::CrashMarker
