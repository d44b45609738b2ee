// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links beside items: their names when taken and under a racing
// creator, their target text, the way back from a link, aliases refused,
// and cancelling between items.
#include <gtest/gtest.h>

#include <unistd.h>

#include "fileops/links.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

using Links = TempTree;

// The steps build on each other: each link stays in the folder, so the next request for "x" meets
// one more taken name and the expected number rises from none to 2 and then to 4.
TEST_F(Links, NamesTargetsAndTakenNames) {
    put(dir / "x", "x");
    fs::create_directory(dir / "folder");
    OpResult<QByteArray> first = createSymbolicLink(at("x"));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value, at("x 符号链接"));
    EXPECT_EQ(fs::read_symlink(dir / "x 符号链接"), dir / "x");
    EXPECT_EQ(createSymbolicLink(at("x")).value, at("x 符号链接 2"));
    // Someone takes "x 符号链接 3" between the test and symlink().
    int calls = 0;
    OpResult<QByteArray> raced = createSymbolicLink(at("x"), std::nullopt, [&](const QByteArray& c) {
        // Only the first candidate, number 3, is filled by the rival. The second call leaves
        // number 4 free, so the search ends there, and the rival's file keeps its content.
        if (++calls == 1) put(c.toStdString(), "theirs");
    });
    EXPECT_EQ(raced.value, at("x 符号链接 4"));
    EXPECT_EQ(slurp(dir / "x 符号链接 3"), "theirs");
    // A folder's link sits beside it with the folder's absolute path; the
    // number goes after the whole name, extension and all.
    EXPECT_EQ(fs::read_symlink(createSymbolicLink(at("folder/")).value.toStdString()), dir / "folder");
    put(dir / "报告.pdf", "");
    ASSERT_TRUE(createSymbolicLink(at("报告.pdf")));
    EXPECT_EQ(createSymbolicLink(at("报告.pdf")).value, at("报告.pdf 符号链接 2"));

    // A missing source is an error; no dangling link is made for it.
    OpResult<QByteArray> gone = createSymbolicLink(at("missing"));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(errorMessage(*gone.error), QStringLiteral("原文件已不在（可能已移动或删除）"));
    OpResult<QByteArray> alias = createAlias(at("x"));
    ASSERT_FALSE(alias.ok());
    EXPECT_EQ(errorMessage(*alias.error), aliasUnavailableReason());
}

TEST_F(Links, TargetOfALink) {
    fs::create_directories(dir / "a/b");
    put(dir / "a/x", "x");
    // The relative text is resolved from the folder that holds the link: "../x" in a/b leads to
    // a/x.
    fs::create_symlink("../x", dir / "a/b/rel");
    fs::create_symlink(dir / "a/x", dir / "abs");
    // A link to a link is followed by one step only, so the answer for "second" is "abs" and not
    // "a/x".
    fs::create_symlink(dir / "abs", dir / "second");
    fs::create_symlink(dir / "nowhere", dir / "broken");
    struct Case {
        const char* link;
        // No value is expected for a dangling link, an ordinary file and a missing path alike.
        std::optional<std::string> target;
    } cases[] = {
        {"a/b/rel", "a/x"}, {"abs", "a/x"}, {"second", "abs"}, {"broken", std::nullopt},
        {"a/x", std::nullopt}, {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<QByteArray> t = linkTarget(at(c.link));
        if (c.target) EXPECT_EQ(t, at(*c.target)) << c.link;
        else EXPECT_FALSE(t) << c.link;
    }
}

TEST_F(Links, CancelStopsBeforeTheNextItem) {
    for (const char* n : {"a", "b", "c"}) put(dir / n, n);
    auto control = FileTaskControl::make();
    // Cancels as soon as "a" is finished. The missing second item is then not tried, and "c" gets
    // no link.
    control->setOnItemFinished([&](std::int64_t) { control->cancel(); });
    FileTaskOutcome outcome = makeLinks({at("a"), at("missing"), at("c")}, true, *control);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.completed, std::vector<QByteArray>{at("a 符号链接")});
    EXPECT_EQ(outcome.completedSources, std::vector<QByteArray>{at("a")});
    ASSERT_EQ(outcome.actions.size(), 1u);
    EXPECT_EQ(outcome.actions[0].kind, UndoKind::create);
    EXPECT_EQ(outcome.actions[0].identity, fileIdentityOf(at("a 符号链接")));
    EXPECT_FALSE(fs::exists(dir / "c 符号链接"));

    // A new control is needed because the first one stays cancelled. The missing item now becomes
    // a failure, but the run goes on to "c", which gives two completed links.
    FileTaskOutcome all = makeLinks({at("a"), at("missing"), at("c")}, true, *FileTaskControl::make());
    EXPECT_EQ(all.completed.size(), 2u);
    ASSERT_EQ(all.failures.size(), 1u);
    EXPECT_EQ(all.failures[0].url, at("missing"));
    EXPECT_TRUE(all.failures[0].retryable);
}

}  // namespace
