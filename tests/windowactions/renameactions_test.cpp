// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming one item: which names are refused before anything runs, what
// each outcome says after `rename` and after the inline rename, and how a
// filing's folder text becomes a destination or a refusal.
#include <gtest/gtest.h>

#include <QTest>

#include "fileops/filetaskcenter.h"
#include "windowactions/renameactions.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Two tables call checkNewName and planFiling directly on values, with no window. The Rename
// fixture then drives RenameActions on a real folder, passing names as arguments through rename or
// through the window's editing state with commitRename. Outcomes are read back from the window's
// status, the files, the pane's selection and the journal. Renames finish as background tasks, so
// each result is compared only after a wait. Filing is replaced by a counter, which leaves just
// the decision to refuse or pass on.
TEST(NewNameCheck, Table) {
    const QByteArray item = "/d/Report.txt";
    struct Case {
        QString typed;
        NameVerdict want;
    } cases[] = {
        {QStringLiteral("  New.txt \n"), NameVerdict::ok},
        {QStringLiteral("report.txt"), NameVerdict::ok},  // letter case counts
        {QStringLiteral(" Report.txt\t"), NameVerdict::unchanged},
        {QStringLiteral(""), NameVerdict::invalid},
        {QStringLiteral("   "), NameVerdict::invalid},
        {QStringLiteral("a/b"), NameVerdict::invalid},
        {QStringLiteral("a:b"), NameVerdict::invalid},
        {QStringLiteral("cut") + QChar(0) + QStringLiteral("tail"), NameVerdict::invalid},
    };
    // Trimming comes first: " Report.txt\t" is compared as "Report.txt" and counts as unchanged,
    // while three spaces shrink to an empty name and are invalid.
    for (const Case& c : cases) EXPECT_EQ(checkNewName(item, trimmedName(c.typed)), c.want) << c.typed.toStdString();
}

// The folder text is taken as relative to the active folder even with a leading slash, and empty
// parts drop out: "/a//b/" under "/w" gives "/w/a/b", and "/" gives "/w" itself.
TEST(PlanFiling, Table) {
    const QByteArray active = "/w";
    struct Case {
        QString folder;
        std::optional<QString> name;
        std::optional<QByteArray> destination;  // none: refused
    } cases[] = {
        {QStringLiteral("a/b"), std::nullopt, "/w/a/b"},
        {QStringLiteral("/a//b/"), QStringLiteral("x.pdf"), "/w/a/b"},
        {QStringLiteral("/"), std::nullopt, "/w"},
        {QStringLiteral(""), QStringLiteral(""), "/w"},
        {QStringLiteral("../x"), std::nullopt, std::nullopt},
        {QStringLiteral("a/../../x"), std::nullopt, std::nullopt},
        {QStringLiteral("./x"), std::nullopt, std::nullopt},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), std::nullopt, std::nullopt},
        {QStringLiteral("a"), QStringLiteral("../../.config/autostart/x.desktop"), std::nullopt},
        {QStringLiteral("a"), QStringLiteral(".."), std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = planFiling("/w/in/f.pdf", c.name, c.folder, active);
        // A refusal is the QString alternative of the result, so a refused row has no request to
        // look into.
        if (!c.destination) {
            EXPECT_TRUE(std::holds_alternative<QString>(r)) << c.folder.toStdString();
            continue;
        }
        // The assertion must come before std::get, which throws when the variant holds the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<FilingRequest>(r)) << c.folder.toStdString();
        const auto& f = std::get<FilingRequest>(r);
        EXPECT_EQ(f.destination, *c.destination);
        EXPECT_EQ(f.activeFolder, active);
        // An empty name counts as no name: the row with "" expects f.name unset, the row with
        // "x.pdf" expects it set.
        EXPECT_EQ(f.name.has_value(), c.name && !c.name->isEmpty());
    }
}

class Rename : public WindowTest {
protected:
    // Renames and waits for the status (or for the tasks, when quiet).
    void renameTo(const std::string& rel, const QString& name) {
        // A status left by the previous call would end the wait below at once.
        window->setStatus({});
        RenameActions(*window).rename(at(rel), name);
        waitUntil([&] { return !window->status().isEmpty() && FileTaskCenter::shared().tasks().isEmpty(); });
    }
};

TEST_F(Rename, OutcomesInTheStatus) {
    put("f/a.txt", "a");
    put("f/b.txt", "b");
    PaneState* pane = show("f");
    struct Case {
        std::string item;
        QString name;
        QString status;
    } cases[] = {
        {"f/a.txt", QStringLiteral("a/x"), QStringLiteral("名字不合法（不能含 / 或 :）")},
        {"f/a.txt", QStringLiteral(" a.txt "), QStringLiteral("已经是这个名字了")},
        {"f/a.txt", QStringLiteral("b.txt"), QStringLiteral("已存在同名文件：b.txt")},
        {"f/gone.txt", QStringLiteral("c.txt"), QStringLiteral("原文件已不在（可能已移动/改名），请刷新")},
        {"f/a.txt", QStringLiteral("  c.txt"), QStringLiteral("已重命名为 c.txt")},
    };
    // The rows share one folder and run in order. The first four leave a.txt where it is; the last
    // one moves it and so has to stay last.
    for (const Case& c : cases) {
        renameTo(c.item, c.name);
        EXPECT_EQ(window->status(), c.status) << c.name.toStdString();
    }
    EXPECT_EQ(read("f/c.txt"), "a");
    EXPECT_EQ(read("f/b.txt"), "b");
    // The selection may follow later than the status, so it gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return pane->selection() == QSet<QByteArray>{at("f/c.txt")}; }));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("重命名"));
    EXPECT_EQ(top->kind, UndoKind::rename);
}

TEST_F(Rename, InlineRenameEndsAtOnceAndTellsOnlyFailures) {
    put("f/a.txt", "a");
    put("f/b.txt", "b");
    show("f");
    RenameActions actions(*window);
    auto commit = [&](const std::string& rel, const QString& text) {
        // The placeholder makes silence visible: if it is still there afterwards, the commit said
        // nothing.
        window->setStatus(QStringLiteral("before"));
        window->setEditingRename(at(rel));
        window->setRenameText(text);
        actions.commitRename();
        // Checked before the event loop runs again, so editing has to end inside commitRename, not
        // when the task does.
        EXPECT_FALSE(window->editingRename());
        // Without this pause an empty task list could be seen before the rename has started.
        QTest::qWait(30);
        waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); });
    };
    commit("f/a.txt", QStringLiteral("b.txt"));
    EXPECT_EQ(window->status(), QStringLiteral("已存在同名"));
    // An invalid name is dropped silently here, whereas rename() reports it in the status.
    commit("f/a.txt", QStringLiteral("x:y"));
    EXPECT_EQ(window->status(), QStringLiteral("before"));
    commit("f/a.txt", QStringLiteral("A.txt"));  // letter case only
    EXPECT_EQ(window->status(), QStringLiteral("before"));
    EXPECT_EQ(read("f/A.txt"), "a");
    commit("f/gone", QStringLiteral("z"));
    EXPECT_EQ(window->status(), QStringLiteral("重命名失败"));
}

TEST_F(Rename, FileIntoRefusesBeforeFiling) {
    put("f/doc.pdf", "d");
    show("f");
    RenameActions actions(*window);
    int filed = 0;
    actions.filing = [&](BrowserState&, const FilingRequest&) { ++filed; };
    actions.fileInto(at("f/doc.pdf"), std::nullopt, QStringLiteral("a/../../x"));
    EXPECT_EQ(window->status(), QStringLiteral("归档失败：「..」不能用作文件夹名"));
    actions.fileInto(at("f/doc.pdf"), std::nullopt, QStringLiteral("a/b"));
    // The counter covers both calls: 1 means the refused "a/../../x" never reached the callback
    // and "a/b" did.
    EXPECT_EQ(filed, 1);
}

}  // namespace
