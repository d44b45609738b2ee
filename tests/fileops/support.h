// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder on the disk file system per test (tmpfs may lack user
// attributes), byte helpers, and running a piece of code as uid 65534 in a
// child, since the suite runs as root.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QByteArray>

namespace fileops_test {

std::string slurp(const std::filesystem::path& p);
void put(const std::filesystem::path& p, const std::string& bytes);
inline QByteArray bytes(const std::filesystem::path& p) { return QByteArray::fromStdString(p.string()); }

// Runs `body` in a forked child after dropping to uid/gid 65534; the child's
// exit status (0 when body returned true). -1 when the fork failed.
int runAsNobody(const std::function<bool()>& body);

// A new folder on /dev/shm when it is a second volume; absent otherwise.
std::optional<std::filesystem::path> shmFolder();
// A file of `mib` MiB (big enough to be copied in several chunks).
void writeLarge(const std::filesystem::path& p, int mib);
// chattr with a flag such as "+i"; false when it is not possible here.
bool chattr(const std::filesystem::path& p, const char* flag);

class TempTree : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
    QByteArray at(const std::string& relative) const { return bytes(dir / relative); }
};

}  // namespace fileops_test
