// SPDX-License-Identifier: GPL-3.0-or-later
// Test support (see support.h) and the test program's entry point, which
// points the user folders at a temporary folder before anything reads them.
#include "support.h"

#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "platform/fs.h"
#include "platform/defaults.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testing_support {

fs::path makeTempFolder(const std::string& prefix) {
    std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(templ);
}

void TempFixture::SetUp() {
    tmp = makeTempFolder("brindlex-core-test");
    ::setenv("BRINDLEX_HOME", (tmp / "base").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    ::setenv("HOME", (tmp / "home").c_str(), 1);
}

void TempFixture::TearDown() {
    std::error_code ec;
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tmp, ec);
}

fs::path TempFixture::folder(const std::string& rel) const {
    fs::path p = tmp / rel;
    fs::create_directories(p);
    return p;
}

fs::path TempFixture::file(const std::string& rel, const std::string& content) const {
    fs::path p = tmp / rel;
    fs::create_directories(p.parent_path());
    writeAll(p, content);
    return p;
}

void WorkspaceFixture::SetUp() {
    TempFixture::SetUp();
    brindlex::Loc::shared().installForRendering("zh-Hans");
    ws = folder("ws");
    file("ws/a.txt", "A");
    file("ws/b.txt", "B");
    auto w = brindlex::WorkspaceRegistry::shared().add(ws);
    ASSERT_TRUE(w.ok()) << errorText(w);
    id = w->id;
}

std::vector<std::string> journalStatuses() {
    std::vector<std::string> out;
    auto h = brindlex::BrindlexCore::history();
    if (!h) return {"unreadable: " + h.error().description()};
    for (const auto& t : *h) out.push_back(t.status);
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace testing_support

int main(int argc, char** argv) {
    // The standard defaults store reads its location once; give it a private
    // folder, and make the language follow a Chinese locale by default.
    static std::string config = testing_support::makeTempFolder("brindlex-core-config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    platform::Defaults::standard().flush();  // nothing left to save at exit
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return rc;
}
