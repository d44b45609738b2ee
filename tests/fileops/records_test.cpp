// SPDX-License-Identifier: GPL-3.0-or-later
// Error texts and the undo journal's shape of a list of actions.
#include <cerrno>

#include <gtest/gtest.h>

#include "fileops/records.h"
#include "support.h"

using namespace brindlex;

namespace {

// The tests feed hand-made actions to the undo journal's helpers and compare the outcome with
// fixed values. act() builds each action and leaves the identity absent unless one is passed,
// which matters because an identity changes both equality and the compacted form. The table drives
// compactActions through its empty, uniform and mixed lists. The last test checks fileIdentityOf
// on real directory entries in a temporary folder.
FileAction act(UndoKind k, const char* from, const char* to, std::optional<FileIdentity> id = std::nullopt) {
    FileAction a;
    a.kind = k;
    a.from = from;
    a.to = to;
    a.identity = id;
    return a;
}

// Text carried by failed() or by a failed RenameFailure comes back unchanged, while a known errno
// value gets a fixed sentence. A code without a sentence, such as 4242, keeps its number in the
// fallback text.
TEST(ErrorMessage, CasesOfTheEngineError) {
    EXPECT_EQ(errorMessage(FileOpError::cancelled()), QStringLiteral("已取消"));
    EXPECT_EQ(errorMessage(FileOpError::failed(QStringLiteral("就这样"))), QStringLiteral("就这样"));
    EXPECT_EQ(errorMessage(FileOpError::posix(EIO)), QStringLiteral("读写磁盘时出错"));
    EXPECT_EQ(errorMessage(FileOpError::posix(EEXIST)), QStringLiteral("已有同名的项目"));
    EXPECT_EQ(errorMessage(FileOpError::posix(ENOSPC)), QStringLiteral("磁盘空间不足"));
    EXPECT_EQ(errorMessage(FileOpError::posix(4242)), QStringLiteral("未知错误（4242）"));
    EXPECT_EQ(errorMessage(RenameFailure{RenameFailure::Kind::failed, QStringLiteral("坏了")}), QStringLiteral("坏了"));
}

TEST(CompactActions, Table) {
    FileIdentity id{1, 2};
    struct Case {
        const char* name;
        std::vector<FileAction> actions;
        UndoKind preferred;
        // When this is true the result must be absent, and the kind, pairs and steps of that row
        // are fillers that the loop skips.
        bool none;
        UndoKind kind;
        // Counts only the pairs of the resulting kind. With trash, move, trash and copy preferred,
        // no copy exists, so the first kind, trash, is taken and 2 of the 3 actions count.
        size_t pairs;
        // Empty for plain actions of one kind. Mixed kinds or an identity need steps, which keep
        // the order of the actions: trash, move, trash stays three steps.
        std::vector<std::pair<UndoKind, size_t>> steps;
    } cases[] = {
        {"empty", {}, UndoKind::move, true, UndoKind::move, 0, {}},
        {"three plain moves",
         {act(UndoKind::move, "/a", "/x/a"), act(UndoKind::move, "/b", "/x/b"), act(UndoKind::move, "/c", "/x/c")},
         UndoKind::move, false, UndoKind::move, 3, {}},
        {"replace by copy",
         {act(UndoKind::trash, "/d/a", "/T/a"), act(UndoKind::copy, "/s/a", "/d/a", id)},
         UndoKind::copy, false, UndoKind::copy, 1, {{UndoKind::trash, 1}, {UndoKind::copy, 1}}},
        {"preferred absent: first kind",
         {act(UndoKind::trash, "/a", "/T/a"), act(UndoKind::move, "/b", "/c"), act(UndoKind::trash, "/d", "/T/d")},
         UndoKind::copy, false, UndoKind::trash, 2,
         {{UndoKind::trash, 1}, {UndoKind::move, 1}, {UndoKind::trash, 1}}},
        {"copies with identity need steps",
         {act(UndoKind::copy, "/a", "/b", id)}, UndoKind::copy, false, UndoKind::copy, 1, {{UndoKind::copy, 1}}},
    };
    for (const auto& c : cases) {
        auto r = compactActions(c.actions, c.preferred);
        ASSERT_EQ(!r.has_value(), c.none) << c.name;
        if (!r) continue;
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->pairs.size(), c.pairs) << c.name;
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(r->steps.size(), c.steps.size()) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(r->steps[i].kind, c.steps[i].first) << c.name;
            EXPECT_EQ(r->steps[i].pairs.size(), c.steps[i].second) << c.name;
        }
    }
    // The trash action comes first, so the copy and its identity are in step 1.
    auto r = compactActions({act(UndoKind::trash, "/d/a", "/T/a"), act(UndoKind::copy, "/s/a", "/d/a", id)}, UndoKind::copy);
    EXPECT_EQ(r->steps[1].pairs[0].identity, id);
}

TEST(FileActionEquality, AbsentAndPresentIdentityDiffer) {
    EXPECT_NE(act(UndoKind::copy, "/a", "/b"), act(UndoKind::copy, "/a", "/b", FileIdentity{1, 1}));
    EXPECT_EQ(act(UndoKind::copy, "/a", "/b"), act(UndoKind::copy, "/a", "/b"));
}

class IdentityTest : public fileops_test::TempTree {};

TEST_F(IdentityTest, DanglingLinkIsItselfMissingIsNothing) {
    std::filesystem::create_symlink("gone", dir / "l");
    auto id = fileIdentityOf(at("l"));
    ASSERT_TRUE(id.has_value());
    struct stat st;
    // lstat describes the link itself; stat would follow it to the absent target and fail.
    ASSERT_EQ(::lstat((dir / "l").c_str(), &st), 0);
    EXPECT_EQ(id->inode, st.st_ino);
    EXPECT_FALSE(fileIdentityOf(at("missing")).has_value());
}

}  // namespace
