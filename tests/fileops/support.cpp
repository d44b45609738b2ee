// SPDX-License-Identifier: GPL-3.0-or-later
#include "support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs.h"
#include "testfiles.h"
#include "platform/xattr.h"

namespace fs = std::filesystem;

namespace fileops_test {

// These helpers prepare and clean up the files the tests work on. TempTree makes a new folder
// before each test, and afterwards restores the real system calls before it deletes the folder, so
// that injected errors do not outlive their test. runAsNobody reports a child's result through its
// exit status.
std::string slurp(const fs::path& p) { return testfiles::slurp(p); }
void put(const fs::path& p, const std::string& b) { testfiles::put(p, b); }

int runAsNobody(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 3 marks a failed drop.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and reports 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

std::optional<fs::path> shmFolder() { return testfiles::secondVolumeFolder("brindlex-fileops"); }

bool chattr(const fs::path& p, const char* flag) {
    return std::system(("chattr " + std::string(flag) + " '" + p.string() + "' 2>/dev/null").c_str()) == 0;
}

void writeLarge(const fs::path& p, int mib) {
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, 'b');
    for (int i = 0; i < mib; ++i) out << block;
}

void TempTree::SetUp() {
    std::string t = (fs::temp_directory_path() / "brindlex-fileops-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir = fs::canonical(t);
    ::chmod(dir.c_str(), 0755);
}

void TempTree::TearDown() {
    platform::resetFsSyscalls();
    platform::resetXattrSyscalls();
    // Immutable and append-only flags are cleared first, since they would block both chmod and the
    // removal; folders then need their owner rights back to be emptied.
    std::system(("chattr -R -i -a '" + dir.string() + "' 2>/dev/null; chmod -R u+rwx '" + dir.string() + "' 2>/dev/null").c_str());
    fs::remove_all(dir);
}

}  // namespace fileops_test
