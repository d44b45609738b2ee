// SPDX-License-Identifier: GPL-3.0-or-later
// Crash handlers over sigaction, sigaltstack, backtrace(3) and
// std::set_terminate; frame reformatting with abi::__cxa_demangle (see
// platform/crash.h).
#include "platform/crash.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

namespace platform {

namespace {

// Records a crash in two files: a marker with a short name for the cause and a backtrace with the
// raw frames. Installation opens both files and sets up the frame buffer and stack in advance, and
// the handlers reach them through the globals here. An uncaught exception first writes its type
// and message, then aborts, so the SIGABRT handler adds the frames behind that text. Reformatting
// is separate work on the raw text, meant for normal code and not for a handler, since it
// allocates.
constexpr int kMaxFrames = 96;
int gMarkerFd = -1;
int gBacktraceFd = -1;
void** gFrames = nullptr;
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE};

int openEmptied(const std::filesystem::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void writeMarker(const char* text) {
    if (gMarkerFd < 0) return;
    // Emptying the file first keeps the tail of a longer, earlier text from showing behind a
    // shorter one.
    [[maybe_unused]] int r = ::ftruncate(gMarkerFd, 0);
    [[maybe_unused]] ssize_t n = ::pwrite(gMarkerFd, text, std::strlen(text), 0);
}

// "ns::f(int) const" -> "ns::f": the trailing argument list (and what follows
// it) goes; parentheses inside the name, such as "(anonymous namespace)", stay.
std::string withoutArguments(std::string s) {
    if (s.empty()) return s;
    size_t end = s.size();
    while (end > 0 && s[end - 1] != ')') --end;
    if (end == 0) return s;
    int depth = 0;
    // Walks back from the last ')' to the '(' that matches it, so nested parentheses in an
    // argument list are passed over. For "ns::f(int) const" the match is at index 5, which leaves
    // "ns::f".
    for (size_t i = end; i-- > 0;) {
        if (s[i] == ')') ++depth;
        else if (s[i] == '(' && --depth == 0) {
            if (s.compare(i, 21, "(anonymous namespace)") == 0) return s;
            return s.substr(0, i);
        }
    }
    return s;
}

std::string demangle(const std::string& mangled) {
    int status = 0;
    char* out = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    // A name that is not a mangled C++ one, such as "main", is kept as it stands.
    std::string s = status == 0 && out ? out : mangled;
    std::free(out);
    s = withoutArguments(s);
    std::string cleaned;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 10, "brindlex::") == 0) {
            i += 10;
            continue;
        }
        // Spaces are dropped so that the symbol stays one word in the space-separated frame line.
        if (s[i] != ' ') cleaned += s[i];
        ++i;
    }
    return cleaned.empty() ? "?" : cleaned;
}

}  // namespace

const char* fatalSignalName(int sig) {
    switch (sig) {
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGBUS: return "SIGBUS";
        case SIGSEGV: return "SIGSEGV";
        default: return "SIGUNKNOWN";
    }
}

// The default action is restored before the frames are taken, so a second fault of the same kind
// ends the process instead of coming back here. The signal is blocked while its handler runs; the
// one raised at the end is delivered on return and kills the process with the original signal.
void CrashMarkerHandlers::fatalSignal(int sig) {
    writeMarker(fatalSignalName(sig));
    ::signal(sig, SIG_DFL);
    if (gBacktraceFd >= 0 && gFrames) {
        int n = ::backtrace(gFrames, kMaxFrames);
        if (n > 0) {
            ::lseek(gBacktraceFd, 0, SEEK_END);
            ::backtrace_symbols_fd(gFrames, n, gBacktraceFd);
        }
    }
    ::raise(sig);
}

void CrashMarkerHandlers::terminate() {
    writeMarker("NSException");
    std::string report = "NSException ";
    // Terminate can also be called with no exception in flight, which gives a null pointer here.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            int status = 0;
            char* name = abi::__cxa_demangle(typeid(ex).name(), nullptr, nullptr, &status);
            report += std::string(status == 0 && name ? name : typeid(ex).name()) + ": " + ex.what();
            std::free(name);
        } catch (...) {
            report += "unknown: ";
        }
    } else {
        report += "terminate: ";
    }
    report += "\n";
    if (gBacktraceFd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(gBacktraceFd, report.data(), report.size());
    }
    std::abort();
}

bool installCrashHandlers(const CrashFiles& files) {
    // Both files are emptied here, so what an earlier run left in them must be read before this
    // call. Without a marker file nothing is installed; a missing backtrace file is tolerated, and
    // the handlers skip it.
    gMarkerFd = openEmptied(files.marker);
    if (gMarkerFd < 0) return false;
    gBacktraceFd = openEmptied(files.backtrace);
    static void* frames[kMaxFrames];
    gFrames = frames;
    // The first call loads the unwinder, which the handler could not do safely.
    ::backtrace(gFrames, 1);

    // A stack overflow leaves no room for a handler on the normal stack. The alternate stack is
    // set for the calling thread only.
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);

    std::set_terminate(&CrashMarkerHandlers::terminate);
    struct sigaction sa {};
    sa.sa_handler = &CrashMarkerHandlers::fatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
    return true;
}

std::vector<std::string> reformatFrames(const std::string& raw) {
    std::vector<std::string> out;
    std::istringstream in(raw);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        size_t open = line.rfind("[0x");
        // Lines that do not end in an address, such as the exception report, are skipped and use
        // up no frame number.
        if (open == std::string::npos || line.back() != ']') continue;
        std::string addr = line.substr(open + 1, line.size() - open - 2);
        std::string head = line.substr(0, open);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        // For "./app(_ZN8brindlex3fooEv+0x1c) [0x4011d6]" the image is "./app", later cut to
        // "app", and the symbol is the text before '+'. As the first frame it gives "0 app
        // 0x4011d6 foo".
        std::string image = head, symbol;
        if (!head.empty() && head.back() == ')') {
            size_t paren = head.find('(');
            if (paren == std::string::npos) continue;
            image = head.substr(0, paren);
            std::string inner = head.substr(paren + 1, head.size() - paren - 2);
            size_t plus = inner.rfind('+');
            symbol = plus == std::string::npos ? inner : inner.substr(0, plus);
        }
        if (auto slash = image.rfind('/'); slash != std::string::npos) image = image.substr(slash + 1);
        if (image.empty()) image = "?";
        out.push_back(std::to_string(number++) + " " + image + " " + addr + " " +
                      (symbol.empty() ? std::string("?") : demangle(symbol)));
    }
    return out;
}

}  // namespace platform
