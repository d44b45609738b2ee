// SPDX-License-Identifier: GPL-3.0-or-later
// Test program of the browser services: one QGuiApplication for all tests,
// and a private HOME, XDG folders and BRINDLEX_HOME below the build tree.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "helpers.h"

namespace testing_support {

namespace {
// Gives the test process a private root folder and points its environment there before Qt and the
// tests start, then removes the root after the run. main() sets this path first, because TempDir
// builds its numbered folders under it. The other helpers are independent of it: ShmScratch works
// on /dev/shm and cleans up what it was told about, and the waiting functions pump the Qt event
// loop in short slices until a deadline.
std::filesystem::path gRoot;
// Gives each TempDir of the process its own number. It is a plain int, so the folders have to be
// made from one thread at a time.
int gCounter = 0;
}  // namespace

const std::filesystem::path& processRoot() { return gRoot; }

TempDir::TempDir() {
    path_ = gRoot / "t" / (std::to_string(++gCounter));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again (tests change modes).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignore;
        // Links are left out because permissions() follows them and would change the mode of a
        // target that may lie outside this folder.
        if (it->is_directory(ignore) && !it->is_symlink(ignore))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignore);
    }
    std::filesystem::remove_all(path_, ec);
}

ShmScratch::ShmScratch(const std::filesystem::path& home) {
    struct stat shm, here;
    trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    // Equal device numbers mean one volume, and then an item trashed there would not need a trash
    // of its own.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        problem = "/dev/shm is not a second volume here";
        return;
    }
    // symlink_status does not follow links, so even a dangling .Trash link counts as present. A
    // shared .Trash takes precedence over .Trash-$uid in the trash specification.
    if (std::filesystem::exists(std::filesystem::symlink_status("/dev/shm/.Trash"))) {
        problem = "/dev/shm/.Trash exists already";
        return;
    }
    std::string t = "/dev/shm/brindlex-test-XXXXXX";
    // mkdtemp writes the final name over the X's in place. On failure folder stays empty, which
    // tells the destructor there is nothing to remove.
    if (!::mkdtemp(t.data())) {
        problem = "cannot make a folder in /dev/shm";
        return;
    }
    folder = t;
}

ShmScratch::~ShmScratch() {
    std::error_code ec;
    for (const auto& p : trashed) {
        std::filesystem::remove(p, ec);
        // From .Trash-1000/files/away.txt this goes up two levels and gives
        // .Trash-1000/info/away.txt.trashinfo.
        std::filesystem::remove(p.parent_path().parent_path() / "info" / (p.filename().string() + ".trashinfo"), ec);
    }
    if (!trashed.empty()) {
        for (const char* sub : {"files", "info"}) std::filesystem::remove(trash / sub, ec);  // only when empty
        std::filesystem::remove(trash, ec);
    }
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

QByteArray bytesOf(const std::filesystem::path& p) { return QByteArray::fromStdString(p.native()); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so even a limit of zero checks it once. The wait
    // may overrun the limit by one slice of events and sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void spin(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

int openDescriptorCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    // -1 marks a failed read, which no real count can give.
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the descriptor of the listing itself
}

}  // namespace testing_support

int main(int argc, char** argv) {
    std::filesystem::path scratch = BROWSER_TEST_SCRATCH;
    std::filesystem::create_directories(scratch);
    std::string tmpl = (scratch / "run-XXXXXX").native();
    if (!mkdtemp(tmpl.data())) return 2;
    testing_support::gRoot = tmpl;
    // Searchable by others, so that tests that drop to another user can reach
    // their folders.
    ::chmod(tmpl.c_str(), 0755);
    const auto& root = testing_support::gRoot;
    for (const char* sub : {"home", "config", "cache", "data", "runtime", "base"})
        std::filesystem::create_directories(root / sub);
    // Set before QGuiApplication is made, so that Qt and the code under test find the private
    // folders from the start.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("BRINDLEX_HOME", (root / "base").c_str(), 1);
    setenv("USER", "brindlex-test", 1);
    // The last argument 0 keeps a platform chosen by the caller; the variables above are
    // overwritten.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
