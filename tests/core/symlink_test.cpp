// SPDX-License-Identifier: GPL-3.0-or-later
// A workspace holding a symbolic link to a folder outside it: nothing may
// reach through the link, while the link itself may be renamed.
#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
using testing_support::readAll;
namespace fs = std::filesystem;

namespace {

// Every call draws a fresh id, so two operations with the same paths are still distinct. A mkdir
// passes std::nullopt as `from`, because it has no source.
BrindlexOperation op(OpKind k, std::optional<std::string> from, std::string to) {
    return BrindlexOperation{newUUID(), k, std::move(from), std::move(to)};
}

// Lists a folder tree as "path=content" lines, to show it is untouched.
std::string snapshot(const fs::path& root) {
    // Directory iteration has no fixed order, so the lines are collected and sorted before they
    // are joined; otherwise two snapshots of an unchanged tree could differ. For the tree built in
    // SetUp the result is "inner/" and then "secret.txt=secret", each ending in a newline.
    std::vector<std::string> lines;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        lines.push_back(e.is_regular_file() ? rel + "=" + readAll(e.path()) : rel + "/");
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Builds a workspace with two links to one outside folder and compares that folder before and
// after each test. A test that only asserts on an error message therefore also fails if the
// refused call changed something behind a link.
class SymlinkTest : public testing_support::TempFixture {
protected:
    void SetUp() override {
        // Must run first: it creates `tmp`, and folder() and file() build their paths below it.
        TempFixture::SetUp();
        Loc::shared().installForRendering("zh-Hans");
        outside = folder("outside");
        file("outside/secret.txt", "secret");
        folder("outside/inner");
        ws = folder("ws");
        file("ws/a.txt", "A");
        folder("ws/sub");
        fs::create_directory_symlink(outside, ws / "out");             // absolute link
        // A relative link target is resolved from the folder that holds the link, so from ws/sub
        // the two steps up lead to `tmp` and then into its outside folder.
        fs::create_directory_symlink("../../outside", ws / "sub" / "rel");  // relative link
        auto w = WorkspaceRegistry::shared().add(ws);
        ASSERT_TRUE(w.ok()) << errorText(w);
        id = w->id;
        // Taken last, once the outside folder is complete; anything added to it later in a test
        // would be reported as a change.
        before = snapshot(outside);
    }
    void TearDown() override {
        // Has to come before the base TearDown, which removes `tmp` and the outside folder with
        // it.
        EXPECT_EQ(snapshot(outside), before) << "the outside folder changed";
        TempFixture::TearDown();
    }

    // Writes a plan file by hand, as if the plan had been edited after planning.
    std::string storeRawPlan(std::vector<BrindlexOperation> ops) {
        // The plan carries the root as the registry holds it, so the edited operations are what
        // sets it apart from a plan for this workspace. The returned id is also the file name, and
        // apply() is called with it.
        auto w = WorkspaceRegistry::shared().root(id);
        Plan p{newUUID(), w.value(), now(), std::move(ops)};
        testing_support::writeAll(base() / "plans" / (p.id + ".json"), writePretty(toJson(p)));
        return p.id;
    }

    fs::path outside, ws;
    std::string id, before;
};

}  // namespace

TEST_F(SymlinkTest, PlanningThroughTheLinkIsRefused) {
    // The cases use the link as destination and as source, go through both the absolute and the
    // relative link, and include a path whose last parts do not exist yet ("deeper/x").
    const std::vector<std::vector<BrindlexOperation>> through = {
        {op(OpKind::mkdir, std::nullopt, "out/new")},
        {op(OpKind::move, "a.txt", "out/a.txt")},
        {op(OpKind::move, "out/secret.txt", "stolen.txt")},
        {op(OpKind::rename, "out/inner", "inner")},
        {op(OpKind::mkdir, std::nullopt, "sub/rel/new")},
        {op(OpKind::mkdir, std::nullopt, "out/inner/deeper/x")},
    };
    for (const auto& ops : through) {
        auto r = BrindlexCore::plan(PlanRequest{1, id, ops});
        ASSERT_FALSE(r.ok()) << writeCompact(toJson(ops[0]));
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // rest of the message may vary with the path.
        EXPECT_EQ(r.error().description().rfind("路径越界：", 0), 0u) << r.error().description();
    }
    auto res = resolveRelative("out/secret.txt", ws);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().description(), "路径越界：out/secret.txt");
    // The link itself is an item of the workspace.
    EXPECT_TRUE(resolveRelative("out", ws).ok());
}

TEST_F(SymlinkTest, RenamingTheLinkItselfWorksAndUndoes) {
    auto p = BrindlexCore::plan(PlanRequest{1, id, {op(OpKind::rename, "out", "renamed-link"),
                                                     op(OpKind::move, "sub/rel", "rel2")}});
    ASSERT_TRUE(p.ok()) << errorText(p);
    auto t = BrindlexCore::apply(p->id);
    ASSERT_TRUE(t.ok()) << errorText(t);
    EXPECT_TRUE(fs::is_symlink(ws / "renamed-link"));
    // read_symlink returns the text stored in the link without resolving it, so this shows that
    // the rename moved the link and left its target alone.
    EXPECT_EQ(fs::read_symlink(ws / "renamed-link"), outside);
    EXPECT_TRUE(fs::is_symlink(ws / "rel2"));
    auto u = BrindlexCore::undo(t->id);
    ASSERT_TRUE(u.ok()) << errorText(u);
    EXPECT_TRUE(fs::is_symlink(ws / "out"));
    EXPECT_TRUE(fs::is_symlink(ws / "sub" / "rel"));
}

TEST_F(SymlinkTest, ApplyingAnEditedPlanThroughTheLinkIsRefused) {
    for (const auto& o : {op(OpKind::mkdir, std::nullopt, "out/new"), op(OpKind::move, "a.txt", "out/a.txt"),
                          op(OpKind::move, "out/secret.txt", "stolen.txt"),
                          op(OpKind::mkdir, std::nullopt, "sub/rel/inner/x")}) {
        // Each round stores a new plan with a single operation, so no refusal can be caused by the
        // operation before it. The expected prefix says that execution stopped with nothing
        // carried out.
        auto r = BrindlexCore::apply(storeRawPlan({o}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().description().rfind("执行已停止，未执行任何操作：路径越界：", 0), 0u)
            << r.error().description();
    }
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "stolen.txt"));
}

TEST_F(SymlinkTest, FolderSwappedForALinkAfterPlanning) {
    folder("ws/box");
    auto p = BrindlexCore::plan(PlanRequest{1, id, {op(OpKind::mkdir, std::nullopt, "box/new"),
                                                     op(OpKind::move, "a.txt", "box/a.txt")}});
    ASSERT_TRUE(p.ok()) << errorText(p);
    // fs::remove deletes a folder only when it is empty, which box still is, since planning
    // creates nothing in it. The link then takes the same name, so the stored plan's paths now
    // lead outside.
    fs::remove(ws / "box");
    fs::create_directory_symlink(outside, ws / "box");
    auto r = BrindlexCore::apply(p->id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "执行已停止，未执行任何操作：路径越界：box/new");
    // The journal gets its "applying" record before the path is refused, and the stopped run is
    // closed as "undone", although no operation took place.
    EXPECT_EQ(testing_support::journalStatuses(), (std::vector<std::string>{"applying", "undone"}));
}

TEST_F(SymlinkTest, UndoThroughTheLinkIsRefused) {
    const std::vector<BrindlexOperation> cases = {
        op(OpKind::move, "out/secret.txt", "a.txt"),  // would move a.txt out
        op(OpKind::move, "x.txt", "out/secret.txt"),  // would pull the secret in
        op(OpKind::mkdir, std::nullopt, "out/inner"),  // would remove an outside folder
    };
    for (const auto& o : cases) {
        // Recorded directly as "applied" without ever running, which gives undo() operations that
        // plan() refuses. Undo works backwards, so the `to` path is where it would start.
        Transaction t{newUUID(), "P", id, "applied", now(), {o}};
        ASSERT_TRUE(BrindlexCore::record(t).ok());
        auto r = BrindlexCore::undo(t.id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().description().rfind("路径越界：", 0), 0u) << r.error().description();
    }
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
}

TEST_F(SymlinkTest, BrowsingDoesNotFollowTheLink) {
    auto inside = BrindlexCore::context(ws / "out");
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.error().description(), "目录不在已授权工作区内");

    auto found = BrindlexCore::find("secret", id, 50);
    ASSERT_TRUE(found.ok());
    // The only name containing "secret" lies in the outside folder, so an empty result shows that
    // the search did not descend through either link.
    EXPECT_TRUE(found->empty());
    auto links = BrindlexCore::find("out", id, 50);
    ASSERT_TRUE(links.ok());
    ASSERT_EQ(links->size(), 1u);
    EXPECT_EQ((*links)[0].path, (ws / "out").string());
    EXPECT_EQ((*links)[0].kind, "file");  // the link itself, not its target
}

TEST_F(SymlinkTest, NulBytesAreRefused) {
    // The explicit length of 11 keeps the bytes after the NUL. Without it the string would end at
    // "ok", a plain folder name, and the case would test nothing.
    auto r = BrindlexCore::plan(PlanRequest{1, id, {op(OpKind::mkdir, std::nullopt, std::string("ok\0/../../x", 11))}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description().rfind("路径越界：", 0), 0u);
}
