// SPDX-License-Identifier: GPL-3.0-or-later
// Browsing for agents: context, find and FileEntry.
#include "brindlex/core.h"
#include "brindlex/loc.h"
#include "brindlex/registry.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty, registered workspace folder "ws" and its id. Tests build their trees
// with file() and folder(), whose names start at the temporary root, so "ws/x" lies inside the
// workspace and "elsewhere" or "outside" beside it. That difference is what the refusal tests rely
// on.
class BrowseTest : public testing_support::TempFixture {
protected:
    // The language is fixed first because refusals are compared with literal Chinese texts.
    // ASSERT_TRUE leaves SetUp when registering fails, so the id is never taken from an error.
    void SetUp() override {
        TempFixture::SetUp();
        Loc::shared().installForRendering("zh-Hans");
        ws = folder("ws");
        auto w = WorkspaceRegistry::shared().add(ws);
        ASSERT_TRUE(w.ok()) << errorText(w);
        id = w->id;
    }
    // Paths are made relative to the workspace so that expectations need no temporary folder name.
    // The order of the result is kept, because one test checks that order.
    std::vector<std::string> names(const std::vector<FileEntry>& list) const {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(fs::relative(e.path, ws).string());
        return out;
    }
    fs::path ws;
    std::string id;
};

}  // namespace

TEST_F(BrowseTest, ContextListsAtMostHundredVisibleChildren) {
    // 150 files exceed the limit of 100, so the size check sees the limit at work. Each file holds
    // five bytes, the size expected of every entry below.
    for (int i = 0; i < 150; ++i) file("ws/many/f" + std::to_string(i) + ".txt", "12345");
    file("ws/many/.hidden");
    auto r = BrindlexCore::context(ws / "many");
    ASSERT_TRUE(r.ok()) << errorText(r);
    EXPECT_EQ(r->size(), 100u);
    for (const auto& e : *r) {
        EXPECT_NE(e.name[0], '.');
        EXPECT_EQ(e.kind, "file");
        EXPECT_EQ(e.size, 5);
        EXPECT_TRUE(e.modifiedAt.has_value());
        EXPECT_EQ(e.path, (ws / "many" / e.name).string());
    }

    // Among more than 100 entries a hidden one could be left out merely by the limit. A folder
    // with nothing but dot entries is far below it, so an empty result shows the filter itself.
    file("ws/hidden-only/.a");
    folder("ws/hidden-only/.git");
    auto hidden = BrindlexCore::context(ws / "hidden-only");
    ASSERT_TRUE(hidden.ok());
    EXPECT_TRUE(hidden->empty());

    // The root itself is allowed; a folder entry has no size.
    auto root = BrindlexCore::context(ws);
    ASSERT_TRUE(root.ok());
    // The two children are "many" and "hidden-only", both made above.
    ASSERT_EQ(root->size(), 2u);
    for (const auto& e : *root) {
        EXPECT_EQ(e.kind, "directory");
        EXPECT_FALSE(e.size.has_value());
    }
}

TEST_F(BrowseTest, ContextRefusals) {
    const auto f = file("ws/plain.txt");
    folder("elsewhere");
    file("elsewhere/secret.txt");
    // The link sits inside the workspace but leads out of it, so a comparison of path text alone
    // would let it pass.
    std::filesystem::create_directory_symlink(tmp / "elsewhere", ws / "link");
    struct Case {
        fs::path folder;
        const char* error;  // nullptr: a system error
    };
    // Links are followed before ".." is applied. Cut as text, ws/link/../elsewhere would be
    // ws/elsewhere, a missing folder inside the workspace and thus a system error; followed, it is
    // the real "elsewhere" outside and is refused. The last two cases lie inside, so they pass the
    // boundary check and fail only at the file system.
    const Case cases[] = {
        {tmp / "elsewhere", "目录不在已授权工作区内"},
        {tmp, "目录不在已授权工作区内"},  // the parent of a workspace
        {ws / ".." / "elsewhere", "目录不在已授权工作区内"},
        {ws / "link", "目录不在已授权工作区内"},
        {ws / "link" / "..", "目录不在已授权工作区内"},  // the parent of the link's target
        {ws / "link" / ".." / "elsewhere", "目录不在已授权工作区内"},
        {f, nullptr},
        {ws / "missing", nullptr},
    };
    for (const auto& c : cases) {
        auto r = BrindlexCore::context(c.folder);
        ASSERT_FALSE(r.ok()) << c.folder;
        if (c.error) EXPECT_EQ(r.error().description(), c.error) << c.folder;
        else EXPECT_EQ(r.error().kind, Error::Kind::system) << c.folder;
    }
    EXPECT_EQ(BrindlexCore::context(f).error().code, ENOTDIR);

    // Entries are named after the real folder.
    file("ws/sub/inner.txt");
    std::filesystem::create_directory_symlink(ws / "sub", ws / "sublink");
    // Three spellings of one folder: through "..", through a link that stays inside the workspace,
    // and through ".". All are accepted, and the entry path shows none of the detours.
    for (const auto& given : {ws / "sub" / ".." / "sub", ws / "sublink", ws / "sub" / "."}) {
        auto r = BrindlexCore::context(given);
        ASSERT_TRUE(r.ok()) << given << errorText(r);
        ASSERT_EQ(r->size(), 1u) << given;
        EXPECT_EQ((*r)[0].path, (ws / "sub" / "inner.txt").string()) << given;
    }
}

TEST_F(BrowseTest, FindWalksDepthFirstSkipsHiddenAndToolFolders) {
    folder("ws/Reports");
    file("ws/Reports/rep-2024.txt");
    file("ws/Reports/deep/annual report.pdf");
    // This file and the folder below would match "rep" if the walk entered node_modules, so their
    // absence from the result shows that it does not.
    file("ws/node_modules/report.js");
    folder("ws/node_modules/reports");
    file("ws/.git/report");
    file("ws/.build/report");
    file("ws/.hidden-report");
    // Here the hidden folder lies one level down in a visible one, so the skipping has to hold at
    // every depth and not just at the root.
    file("ws/src/.cache/report");
    file("ws/src/REPORTER.md");

    auto r = BrindlexCore::find("rep", id, 50);
    ASSERT_TRUE(r.ok()) << errorText(r);
    auto got = names(*r);
    // Siblings may come in any order, so the set of hits is compared sorted. The order that does
    // matter is checked separately on the unsorted list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Reports", "Reports/deep/annual report.pdf", "Reports/rep-2024.txt",
                                             "src/REPORTER.md"}));
    // A folder comes before its contents.
    auto order = names(*r);
    // A name that is missing gives the length of the list, so a lost "Reports" would fail the
    // comparisons below.
    auto pos = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(pos("Reports"), pos("Reports/rep-2024.txt"));
    EXPECT_LT(pos("Reports"), pos("Reports/deep/annual report.pdf"));
    for (const auto& e : *r)
        if (e.name == "Reports") {
            EXPECT_EQ(e.kind, "directory");
        }

    // A tool folder is not reported even when the query is its exact name.
    EXPECT_TRUE(BrindlexCore::find("node_modules", id, 50)->empty());
    // An unknown workspace id is an error, unlike a search without hits, which succeeds with an
    // empty list.
    auto unknown = BrindlexCore::find("x", "nope", 5);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().description(), "未找到工作区：nope");
}

TEST_F(BrowseTest, FindComparesCaseInsensitivelyAcrossScripts) {
    file("ws/ÄPFEL und Birnen.txt");
    file("ws/Straße.md");
    file("ws/季度报告.docx");
    struct Case {
        const char* query;
        size_t count;
    };
    // Case folding turns both ß and ẞ into "ss", so "STRASSE", "straße" and "STRAẞE" all find
    // Straße.md. The empty query finds nothing, although every name contains it.
    const Case cases[] = {{"äpfel", 1}, {"BIRNEN", 1}, {"STRASSE", 1}, {"straße", 1}, {"STRAẞE", 1}, {"报告", 1}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(BrindlexCore::find(c.query, id, 50)->size(), c.count) << c.query;
}

TEST_F(BrowseTest, FindLimitIsClamped) {
    // More files than the upper bound of 200, so a count of 200 comes from the clamp and not from
    // running out of files.
    for (int i = 0; i < 230; ++i) file("ws/hit" + std::to_string(i));
    struct Case {
        long long limit;
        size_t count;
    };
    // Limits below one become 1 and limits above 200 become 200; values between are used as given.
    const Case cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {200, 200}, {1000, 200}};
    for (const auto& c : cases) EXPECT_EQ(BrindlexCore::find("hit", id, c.limit)->size(), c.count) << c.limit;

    // A workspace whose folder is gone gives an empty result.
    fs::remove_all(ws);
    auto gone = BrindlexCore::find("hit", id, 5);
    ASSERT_TRUE(gone.ok());
    EXPECT_TRUE(gone->empty());
}

TEST_F(BrowseTest, WorkspaceFolderReplacedByALinkIsNeitherWalkedNorListed) {
    file("outside/hit-secret.txt");
    // The registration still names the old path while the folder moves away, and a link then takes
    // its place. The file behind the link matches "hit", so following it would show up as a
    // result.
    fs::rename(ws, tmp / "ws-moved");
    fs::create_directory_symlink(tmp / "outside", ws);

    auto found = BrindlexCore::find("hit", id, 50);
    ASSERT_TRUE(found.ok()) << errorText(found);
    EXPECT_TRUE(found->empty());
    // The two calls report the same state differently: find succeeds with nothing, context
    // refuses.
    auto listed = BrindlexCore::context(ws);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().description(), "目录不在已授权工作区内");
}

TEST_F(BrowseTest, PathsOfVeryManyMissingComponentsAreJudgedAtOnce) {
    // Each missing component used to cost one more realpath call over the
    // whole path; 200,000 of them never finished.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "a/";
    deep += "x";
    // Inside the workspace the path passes the boundary check and fails as a system error; under
    // "nowhere" the same tail is refused as outside. Both answers must come without a file system
    // call for each component.
    auto listed = BrindlexCore::context(ws / deep);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, Error::Kind::system);
    auto outside = BrindlexCore::context(tmp / "nowhere" / deep);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().description(), "目录不在已授权工作区内");
    // Resolving does not need the target to exist, and the text comes back unchanged.
    auto resolved = resolveRelative(deep, ws);
    ASSERT_TRUE(resolved.ok()) << errorText(resolved);
    EXPECT_EQ(resolved->string(), (ws / deep).string());
}

TEST_F(BrowseTest, FileEntryOfAFileAFolderAndNothing) {
    const auto f = file("ws/note.txt", "hello");
    FileEntry e = FileEntry::make(f.string());
    EXPECT_EQ(e.name, "note.txt");
    EXPECT_EQ(e.kind, "file");
    EXPECT_EQ(e.size, 5);
    ASSERT_TRUE(e.modifiedAt.has_value());
    EXPECT_LE(*e.modifiedAt, now());

    // With a trailing slash the last component of a std::filesystem path is empty, yet the name
    // must still be "ws".
    FileEntry d = FileEntry::make(ws.string() + "/");
    EXPECT_EQ(d.name, "ws");
    EXPECT_EQ(d.kind, "directory");
    EXPECT_FALSE(d.size.has_value());

    // A missing path gives an entry and not an error: kind "file", with neither size nor time.
    FileEntry gone = FileEntry::make((ws / "gone.txt").string());
    EXPECT_EQ(gone, (FileEntry{(ws / "gone.txt").string(), "gone.txt", "file", std::nullopt, std::nullopt}));
}

TEST_F(BrowseTest, DescribeReadsOnlyItemsBeneathTheWorkspace) {
    file("ws/sub/a.txt", "abc");
    file("outside/secret.txt", "12345678");
    fs::create_directory_symlink(tmp / "outside", ws / "dirlink");
    fs::create_symlink("sub/a.txt", ws / "leaflink");
    auto workspace = WorkspaceRegistry::shared().root(id);
    ASSERT_TRUE(workspace.ok());

    // The link "dirlink" is refused as a parent component because it leads outside, while a
    // missing name inside the workspace is still described.
    struct Case {
        fs::path path;
        std::string kind;            // empty: refused as outside the workspace
        std::optional<std::int64_t> size;
    } cases[] = {
        {ws / "sub/a.txt", "file", 3},
        {ws / "sub", "directory", std::nullopt},
        {ws, "directory", std::nullopt},
        {ws / "gone.txt", "file", std::nullopt},
        {ws / "dirlink/secret.txt", "", std::nullopt},
        {tmp / "outside/secret.txt", "", std::nullopt},
        {"/", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = BrindlexCore::describe(c.path.string(), *workspace);
        if (c.kind.empty()) {
            ASSERT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error().description(), "目录不在已授权工作区内") << c.path;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.path << errorText(r);
        EXPECT_EQ(r->path, c.path.string());
        EXPECT_EQ(r->kind, c.kind) << c.path;
        EXPECT_EQ(r->size, c.size) << c.path;
    }
    // The last component is not followed: a link is described as itself.
    auto leaf = BrindlexCore::describe((ws / "leaflink").string(), *workspace);
    ASSERT_TRUE(leaf.ok());
    EXPECT_EQ(leaf->kind, "file");
    // The size of a symbolic link is the length of its target text, here 9 bytes. The file it
    // points to has 3, so a followed link would be noticed.
    EXPECT_EQ(leaf->size, static_cast<std::int64_t>(std::string("sub/a.txt").size()));
}
