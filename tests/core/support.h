// SPDX-License-Identifier: GPL-3.0-or-later
// Test support: a fresh temporary folder per test with BRINDLEX_HOME and the
// XDG folders pointing into it, and small file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brindlex/result.h"
#include "syscallfaults.h"

namespace testing_support {

namespace fs = std::filesystem;

// Makes a new empty folder under the system temporary folder.
fs::path makeTempFolder(const std::string& prefix);

// A fixture that gives every test its own folder `tmp` (real path), with
// BRINDLEX_HOME = tmp/base and XDG_DATA_HOME = tmp/data, XDG_CACHE_HOME =
// tmp/cache, HOME = tmp/home; removed afterwards.
class TempFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path tmp;
    fs::path base() const { return tmp / "base"; }
    // Creates a folder (and parents) below tmp and returns its path.
    fs::path folder(const std::string& rel) const;
    // Writes a file below tmp (parents created) and returns its path.
    fs::path file(const std::string& rel, const std::string& content = "x") const;
};

// TempFixture with a workspace `ws` (tmp/ws holding a.txt "A" and b.txt
// "B") registered under `id`, the Chinese texts installed, and the file-call
// table put back after each test (`faults`).
class WorkspaceFixture : public TempFixture {
protected:
    void SetUp() override;

    ScopedFsFaults faults;
    fs::path ws;
    std::string id;
};

std::string readAll(const fs::path& p);
// The status of every readable journal record, in file order.
std::vector<std::string> journalStatuses();
void writeAll(const fs::path& p, const std::string& content);

// The error's description, or "" for a success (for EXPECT_EQ messages).
template <class R>
std::string errorText(const R& r) {
    return r.ok() ? std::string() : r.error().description();
}

}  // namespace testing_support
