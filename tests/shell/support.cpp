// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "platform/xdgpaths.h"
#include "waiting.h"

namespace shelltest {
namespace fs = std::filesystem;

// Reads and writes whole files, runs programs, waits on a condition and makes empty folders for
// the tests; a file that cannot be opened reads as empty text.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

int runProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Runs in the child only, so the test's own environment stays as it was.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The raw status, to be taken apart with WIFEXITED and WEXITSTATUS; a program that could not
    // be started shows exit code 127.
    return status;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) { return testsupport::waitUntil(pred, timeoutMs); }

fs::path freshFolder(const std::string& name) {
    fs::path p = platform::homeFolder().parent_path() / "t" / name;
    // Drops what an earlier call with the same name left.
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

}  // namespace shelltest
