// SPDX-License-Identifier: GPL-3.0-or-later
// The window's tag toggle on a disk folder with user attributes: a failed
// item among good ones (one undo entry, the status, a report without retry),
// every item failing (no entry), and a quiet success.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "support.h"
#include "windowactions/itemactions.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Tags live in extended attributes, so this fixture moves the window tests to a folder under the
// current directory and skips them where a probe attribute cannot be written. The tests hand items
// to ItemActions::setTags, wait for the task, then compare the stored attribute with the status,
// the report and the journal. Attributes are set and read with the calls that do not follow
// symbolic links.
class TagActions : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(disk.isValid());
        // Has to come after the base SetUp, which sets dir itself. put, read and at follow the new
        // folder; the journal stays in the first one.
        dir = fs::canonical(disk.path().toStdString());
        put("probe", "");
        if (::lsetxattr((dir / "probe").c_str(), "user.test", "1", 1, 0) != 0)
            GTEST_SKIP() << "no user attributes on " << dir;
    }
    std::string stored(const std::string& rel) {
        char value[256];
        const ssize_t n = ::lgetxattr((dir / rel).c_str(), "user.xdg.tags", value, sizeof value);
        return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
    }
    QTemporaryDir disk{QDir::currentPath() + "/tags-XXXXXX"};
};

TEST_F(TagActions, OneFailedItemAmongThree) {
    put("f/a", "");
    put("f/b", "");
    put("f/target", "");
    fs::create_symlink(dir / "f/target", dir / "f/link");
    show("f");
    window->setStatus("before");
    // The link stands between two plain files, so tagging f/b shows that a failure does not end
    // the run.
    ItemActions::setTags(*window, "红", {at("f/a"), at("f/link"), at("f/b")});
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(stored("f/a"), "红");
    EXPECT_EQ(stored("f/b"), "红");
    EXPECT_EQ(stored("f/target"), "<none>");  // never through the link
    EXPECT_EQ(window->status(), QStringLiteral("有 1 项的标签没设置成功"));
    ASSERT_TRUE(window->taskReport());
    EXPECT_EQ(window->taskReport()->title, QStringLiteral("有 1 项的标签没设置成功"));
    EXPECT_EQ(window->taskReport()->failures.at(0).url, at("f/link"));
    EXPECT_FALSE(window->taskReport()->retry);
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("设置标签"));
    EXPECT_EQ(top->kind, UndoKind::tags);
    // Only the two tagged files are recorded; undo has nothing to do for the link.
    EXPECT_EQ(top->pairs.size(), 2u);
    EXPECT_EQ(top->tagChanges.at(at("f/a")).after, QStringList{"红"});
}

TEST_F(TagActions, AllFailingRecordsNothingAndSuccessIsQuiet) {
    put("f/target", "");
    fs::create_symlink(dir / "f/target", dir / "f/link");
    show("f");
    // One item is a link and the other does not exist, so nothing succeeds.
    ItemActions::setTags(*window, "A", {at("f/link"), at("f/gone")});
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(journal->peekUndoable());
    EXPECT_EQ(window->status(), QStringLiteral("有 2 项的标签没设置成功"));

    // Status and report of the failed run are replaced, or they would pass for results of the next
    // one.
    window->setStatus("before");
    window->setTaskReport(nullptr);
    ItemActions::setTags(*window, "A", {at("f/target")});
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(stored("f/target"), "A");
    EXPECT_EQ(window->status(), QStringLiteral("before"));
    EXPECT_FALSE(window->taskReport());
    EXPECT_TRUE(journal->peekUndoable());
}

}  // namespace
