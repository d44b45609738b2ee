// SPDX-License-Identifier: GPL-3.0-or-later
// Shared fixtures of the browser tests: a fresh folder per test below the
// build tree, small file helpers, and waiting on the Qt event loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>

namespace testing_support {

// The per-process root that main() made (HOME, XDG folders, BRINDLEX_HOME
// live below it).
const std::filesystem::path& processRoot();

// A fresh folder, removed again when the value goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    QByteArray bytes() const { return QByteArray::fromStdString(path_.native()); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    std::filesystem::path path_;
};

// A folder of our own on /dev/shm, a volume beside the build tree's, for the
// trash of another volume ($topdir/.Trash-$uid). `problem` says why it cannot
// serve here (then nothing was made). The items it was told were trashed,
// their .trashinfo files and that trash, when nothing else is in it, go with
// it, whatever the test found.
struct ShmScratch {
    explicit ShmScratch(const std::filesystem::path& home);
    ~ShmScratch();
    std::string problem;
    std::filesystem::path folder;
    std::filesystem::path trash;  // /dev/shm/.Trash-$uid
    std::vector<std::filesystem::path> trashed;
    ShmScratch(const ShmScratch&) = delete;
    ShmScratch& operator=(const ShmScratch&) = delete;
};

void writeFile(const std::filesystem::path& p, const std::string& bytes = std::string());
std::string readFile(const std::filesystem::path& p);
QByteArray bytesOf(const std::filesystem::path& p);

// Runs the event loop until `done` holds or the time is up; true when it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// Runs the event loop for the given time.
void spin(std::chrono::milliseconds time);

// Open descriptors of this process (entries of /proc/self/fd).
int openDescriptorCount();

}  // namespace testing_support
