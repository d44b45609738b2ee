// bx's entry point: hands argv to the commands and writes what they print.
#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include "brindlex/result.h"
#include "cli.h"
#include "platform/defaults.h"
#include "platform/signals.h"

namespace {

// One text to a descriptor, whole; false when it could not be written.
bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (bx history | head) makes the write fail with
    // EPIPE instead of killing the process; the status then says so.
    platform::ignoreSigpipe();
    // bx reads the application's settings (the interface language) and never
    // writes them.
    platform::Defaults::setStandardReadOnly(true);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto outcome = brindlex::bx::run(args);
    bool written = writeAll(STDOUT_FILENO, outcome.out);
    int writeErr = errno;
    writeAll(STDERR_FILENO, outcome.err);
    if (!written) {
        std::string why = brindlex::Error::system(writeErr, "stdout").description();
        writeAll(STDERR_FILENO, "bx: " + why + "\n");
        return 1;
    }
    return outcome.status;
}
