// SPDX-License-Identifier: GPL-3.0-or-later
// The base folder, the workspace registry, slugs and the textual path tests.
#include <sys/stat.h>

#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
using testing_support::readAll;

namespace {

class RegistryTest : public testing_support::TempFixture {};

}  // namespace

// The steps build on each other, because each setenv stays in force for the ones after it: the
// relative XDG_DATA_HOME is visible through base() only because BRINDLEX_HOME was emptied before.
TEST_F(RegistryTest, BaseFolderFromEnvironment) {
    EXPECT_EQ(BrindlexPaths::base(), base());
    EXPECT_EQ(BrindlexPaths::appFolder(), tmp / "data" / "Brindlex");

    // Empty behaves as unset: the base is the application folder.
    ::setenv("BRINDLEX_HOME", "", 1);
    EXPECT_EQ(BrindlexPaths::base(), tmp / "data" / "Brindlex");
    EXPECT_EQ(BrindlexPaths::journal(), tmp / "data" / "Brindlex" / "transactions.jsonl");

    // Unset XDG_DATA_HOME falls back to ~/.local/share; a relative one too.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(BrindlexPaths::base(), tmp / "home" / ".local" / "share" / "Brindlex");

    // A relative BRINDLEX_HOME is taken against the current folder, "~" kept.
    auto cwd = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which lets the test reach that line even when it fails.
    std::filesystem::current_path(tmp);
    ::setenv("BRINDLEX_HOME", "~/rel", 1);
    EXPECT_EQ(BrindlexPaths::base(), tmp / "~" / "rel");
    std::filesystem::current_path(cwd);
}

TEST_F(RegistryTest, ReadingCreatesNothingWritingCreatesBaseAndPlansAndTheAppFolderIsPrivate) {
    // A missing registry file counts as an empty list, not as an error.
    auto r = WorkspaceRegistry::shared().list();
    ASSERT_TRUE(r.ok()) << errorText(r);
    EXPECT_TRUE(r->empty());
    EXPECT_FALSE(std::filesystem::exists(base()));
    EXPECT_FALSE(WorkspaceRegistry::shared().root("x").ok());
    EXPECT_TRUE(WorkspaceRegistry::shared().rootContaining(tmp).ok());
    EXPECT_FALSE(std::filesystem::exists(base()));

    // The first write of the test; only now may the base folder and "plans" appear.
    ASSERT_TRUE(WorkspaceRegistry::shared().add(folder("w")).ok());
    EXPECT_TRUE(std::filesystem::is_directory(base() / "plans"));

    ::setenv("BRINDLEX_HOME", "", 1);
    // The base has moved to the application folder, so the same rule is tried there again: listing
    // leaves it absent, adding creates it.
    ASSERT_TRUE(WorkspaceRegistry::shared().list().ok());
    EXPECT_FALSE(std::filesystem::exists(tmp / "data" / "Brindlex"));
    ASSERT_TRUE(WorkspaceRegistry::shared().add(folder("w2")).ok());
    struct stat st;
    // Fatal on failure, because st would be left unset. The mask then drops the file type bits,
    // and 0700 means access for the owner alone.
    ASSERT_EQ(::stat((tmp / "data" / "Brindlex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "data" / "Brindlex" / "plans"));
}

TEST(Slug, Table) {
    struct Case {
        const char* name;
        const char* slug;
    };
    const Case cases[] = {
        {"My Project (2)", "my-project-2"}, {"报告 2024", "报告-2024"}, {"###", "workspace"},
        {"", "workspace"},                  {"ÄRGER_über", "ärger-über"}, {"  a--b  ", "a-b"},
        {"Docs", "docs"},                   {"ΣΟΦΙΑ", "σοφια"},          {"İstanbul", "i\u0307stanbul"},
        {"x١٢", "x١٢"},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceSlug(c.name), c.slug) << c.name;
}

TEST_F(RegistryTest, IdentifiersCountUpAndFreedOnesAreReused) {
    auto& reg = WorkspaceRegistry::shared();
    auto a = reg.add(folder("one/Docs"));
    auto b = reg.add(folder("two/Docs"));
    auto c = reg.add(folder("three/Docs"));
    ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << errorText(a) << errorText(b) << errorText(c);
    EXPECT_EQ(a->id, "docs");
    EXPECT_EQ(b->id, "docs-2");
    EXPECT_EQ(c->id, "docs-3");
    EXPECT_EQ(a->name, "Docs");
    ASSERT_TRUE(reg.remove("docs-2").ok());
    auto d = reg.add(folder("four/Docs"));
    ASSERT_TRUE(d.ok());
    // The lowest free number is taken, not the one after the highest: with docs and docs-3 in use
    // the new folder gets docs-2, not docs-4.
    EXPECT_EQ(d->id, "docs-2");

    // Neither name leaves a usable character, so both fall back to "workspace", and the same
    // counting applies to it.
    auto w1 = reg.add(folder("x/###"));
    auto w2 = reg.add(folder("y/!!!"));
    ASSERT_TRUE(w1.ok() && w2.ok());
    EXPECT_EQ(w1->id, "workspace");
    EXPECT_EQ(w2->id, "workspace-2");

    auto listed = reg.list();
    ASSERT_TRUE(listed.ok());
    // Three added, one removed and three more added leave five. The removal moved docs-3 up to
    // index 1, and the reused docs-2 was appended behind it instead of filling its old place.
    ASSERT_EQ(listed->size(), 5u);
    EXPECT_EQ((*listed)[1].id, "docs-3");  // file order is the order of authorising
    EXPECT_EQ((*listed)[2].id, "docs-2");
}

TEST_F(RegistryTest, AddRefusesFilesMissingFoldersAndDuplicates) {
    auto& reg = WorkspaceRegistry::shared();
    const auto f = file("plain.txt");
    auto r1 = reg.add(f);
    ASSERT_FALSE(r1.ok());
    EXPECT_EQ(r1.error().description(), "不是文件夹：" + f.string());
    // The ".." is removed although "missing" does not exist, so the message names tmp/gone and not
    // the path as given.
    auto r2 = reg.add(tmp / "missing" / ".." / "gone");
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().description(), "不是文件夹：" + (tmp / "gone").string());
    // Neither refusal may leave a registry file behind.
    EXPECT_FALSE(std::filesystem::exists(base() / "workspaces.json"));

    const auto ws = folder("Work");
    ASSERT_TRUE(reg.add(ws).ok());
    std::filesystem::create_directory_symlink(ws, tmp / "link");
    // The folder itself, a symbolic link to it and a roundabout spelling all reduce to one path.
    // The message names that stored path even when the link was passed in.
    for (const auto& again : {ws, tmp / "link", tmp / "Work" / ".." / "Work" / "."}) {
        auto dup = reg.add(again);
        ASSERT_FALSE(dup.ok()) << again;
        EXPECT_EQ(dup.error().description(), "工作区已存在：" + ws.string());
    }
}

TEST_F(RegistryTest, RootContainingPicksTheInnermostWorkspace) {
    auto& reg = WorkspaceRegistry::shared();
    const auto a = folder("a");
    const auto ab = folder("a/b");
    // "bc" begins with the text of its sibling "b" but lies outside it, which a plain prefix
    // comparison would miss.
    folder("a/bc");
    // The outer folder is registered first, so a search that stopped at the first match would
    // answer "a" for a path in a/b.
    ASSERT_TRUE(reg.add(a).ok());
    ASSERT_TRUE(reg.add(ab).ok());
    std::filesystem::create_directory_symlink(ab, tmp / "shortcut");

    struct Case {
        std::filesystem::path path;
        const char* id;
    };
    // Paths need not exist; a/b/c was never created. Links are followed before ".." is applied:
    // shortcut/../bc becomes a/b/../bc, then a/bc, and belongs to "a". Removing ".." from the text
    // first would give tmp/bc, which lies in no workspace.
    const Case cases[] = {
        {a / "b" / "c", "b"},        {a / "bc", "a"},        {a, "a"},
        {ab, "b"},                   {tmp / "shortcut" / "x.txt", "b"},
        {tmp / "elsewhere", nullptr}, {tmp, nullptr},
        {tmp / "shortcut" / "..", "a"},            // the parent of the link's target
        {tmp / "shortcut" / ".." / "bc", "a"},
    };
    for (const auto& c : cases) {
        auto r = reg.rootContaining(c.path);
        // Finding no workspace is a success with an empty value, so ok() and has_value() are
        // checked separately.
        ASSERT_TRUE(r.ok()) << c.path;
        if (!c.id) {
            EXPECT_FALSE(r->has_value()) << c.path;
        } else {
            ASSERT_TRUE(r->has_value()) << c.path;
            EXPECT_EQ((*r)->id, c.id) << c.path;
        }
    }
}

TEST_F(RegistryTest, RemoveAndRootOfUnknownIdentifier) {
    auto& reg = WorkspaceRegistry::shared();
    ASSERT_TRUE(reg.add(folder("Keep")).ok());
    const std::string before = readAll(base() / "workspaces.json");
    auto r = reg.remove("nope");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "未找到工作区：nope");
    // A removal that finds nothing must leave the file's bytes as they were.
    EXPECT_EQ(readAll(base() / "workspaces.json"), before);
    auto root = reg.root("nope");
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().description(), "未找到工作区：nope");
    // The identifier is the lower-case slug of "Keep", not the folder name itself.
    EXPECT_TRUE(reg.root("keep").ok());
}

TEST_F(RegistryTest, UndecodableRegistryFailsEveryOperation) {
    auto& reg = WorkspaceRegistry::shared();
    ASSERT_TRUE(reg.list().ok());
    // Made by hand, because the list() call above only reads and creates no folder.
    std::filesystem::create_directories(base());
    // A date with fractional seconds makes the whole file unreadable.
    const std::string text =
        "[\n  {\n    \"createdAt\" : \"2025-03-01T09:30:00.5Z\",\n    \"id\" : \"a\",\n    \"name\" : \"a\",\n"
        "    \"path\" : \"\\/a\"\n  }\n]";
    testing_support::writeAll(base() / "workspaces.json", text);
    EXPECT_EQ(reg.list().error().kind, Error::Kind::decode);
    // The text does hold an entry with id "a", so this fails on decoding and not because the
    // identifier is unknown.
    EXPECT_FALSE(reg.root("a").ok());
    EXPECT_FALSE(reg.rootContaining("/a").ok());
    EXPECT_FALSE(reg.add(folder("New")).ok());
    EXPECT_FALSE(reg.remove("a").ok());
    // Adding must not treat an unreadable file as an empty list and write over it; the bytes stay
    // for someone to repair.
    EXPECT_EQ(readAll(base() / "workspaces.json"), text);
}

TEST_F(RegistryTest, StoredFileIsPrettyAndRoundTrips) {
    auto& reg = WorkspaceRegistry::shared();
    auto w = reg.add(folder("报告 2024"));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->id, "报告-2024");
    const std::string text = readAll(base() / "workspaces.json");
    EXPECT_EQ(text.rfind("[\n  {\n    \"createdAt\" : \"", 0), 0u) << text;
    EXPECT_NE(text.find("\\/报告 2024\""), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    auto listed = reg.list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    // Equality includes createdAt, so the value add() returns must already be limited to the whole
    // seconds that the file can hold.
    EXPECT_EQ((*listed)[0], w.value());
}

TEST(Inside, Table) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},     {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},      {"/a/b/../c", "/a/b", false}, {"/a/b/./c/", "/a/b/", true},
        {"/a//b///c", "/a/b", true}, {"/x", "/", true},
    };
    // The match ends at a component boundary, so /a/bc is not in /a/b, and both sides are tidied
    // first: /a/b/../c becomes /a/c and falls outside. The root "/" already ends in a slash, so
    // adding another before comparing would match nothing.
    for (const auto& c : cases) EXPECT_EQ(inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
    EXPECT_EQ(standardizePath("/a/./b/../c//d/"), "/a/c/d");
    // At the top there is nothing left to climb out of, so the ".." is dropped.
    EXPECT_EQ(standardizePath("/../x"), "/x");
    EXPECT_EQ(standardizePath("/"), "/");
}
