// SPDX-License-Identifier: GPL-3.0-or-later
// Filing a file into a folder below the active folder, end to end through
// the window's fileInto: folders made, free names, never outside the active
// folder (by "..", or by a link), never replacing, failures in the status.
#include <gtest/gtest.h>

#include <QTest>

#include "aiactions/filing.h"
#include "windowactions/renameactions.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Each test puts files below the temporary folder, lists w and calls fileInto, which runs the real
// filing and returns once the window shows a status. The status is the only sign of completion the
// tests use; disk and undo journal are read after it.
class Filing : public WindowTest {
protected:
    void fileInto(const std::string& rel, const std::optional<QString>& name, const QString& folder) {
        // The wait below ends at the first non-empty status, so text left by an earlier call, as
        // in the loop over refused cases, would end it before this filing had answered.
        window->setStatus({});
        RenameActions actions(*window);
        actions.filing = [](BrowserState& w, const FilingRequest& r) { performFiling(w, r); };
        actions.fileInto(at(rel), name, folder);
        EXPECT_TRUE(waitUntil([&] { return !window->status().isEmpty(); }));
    }
};

TEST_F(Filing, MakesBothLevelsAndRecordsTheMove) {
    put("w/doc.pdf", "d");
    show("w");
    // The doubled and the trailing slash make no extra level: the file lands in 票据/2026, while the
    // status repeats the folder exactly as it was given.
    fileInto("w/doc.pdf", std::nullopt, QStringLiteral("票据//2026/"));
    EXPECT_EQ(window->status(), QStringLiteral("已归入 票据//2026/"));
    EXPECT_EQ(read("w/票据/2026/doc.pdf"), "d");
    EXPECT_FALSE(fs::exists(dir / "w/doc.pdf"));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("归档"));
    EXPECT_EQ(top->kind, UndoKind::move);
    ASSERT_EQ(top->pairs.size(), 1u);
    EXPECT_EQ(top->pairs[0].second, at("w/票据/2026/doc.pdf"));
}

TEST_F(Filing, ATakenNameGetsTheNextFreeOneAndNothingIsReplaced) {
    put("w/scan.pdf", "new");
    put("w/a/发票.pdf", "old");
    show("w");
    fileInto("w/scan.pdf", QStringLiteral("发票.pdf"), QStringLiteral("a"));
    EXPECT_EQ(window->status(), QStringLiteral("已归入 a"));
    EXPECT_EQ(read("w/a/发票.pdf"), "old");
    EXPECT_EQ(read("w/a/发票 2.pdf"), "new");
}

TEST_F(Filing, NothingLeavesTheActiveFolder) {
    put("w/doc.pdf", "d");
    fs::create_directories(dir / "outside");
    // As text, w/out lies below w; only following the link shows that it leads to the sibling
    // folder outside.
    fs::create_directory_symlink(dir / "outside", dir / "w" / "out");
    show("w");
    struct Case {
        QString folder;
        std::optional<QString> name;
    } cases[] = {
        {QStringLiteral("../x"), std::nullopt},
        {QStringLiteral("a/../../x"), std::nullopt},
        {QStringLiteral("out"), std::nullopt},
        {QStringLiteral("out/deeper"), std::nullopt},
        {QStringLiteral("a"), QStringLiteral("../../x.pdf")},
    };
    // All cases use the same file and journal, so the checks after the loop cover every one. From
    // w, both ../x and a/../../x come to x beside w.
    for (const Case& c : cases) {
        fileInto("w/doc.pdf", c.name, c.folder);
        EXPECT_TRUE(window->status().startsWith(QStringLiteral("归档失败："))) << c.folder.toStdString();
    }
    EXPECT_EQ(read("w/doc.pdf"), "d");
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "x"));
    // Two cases begin with the folder a, so its absence shows that the refusal comes before any
    // folder is made.
    EXPECT_FALSE(fs::exists(dir / "w" / "a"));
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(Filing, AFailedMoveRecordsNothing) {
    show("w");
    // gone.pdf was never written: the target folder gets made and then the move itself fails.
    fileInto("w/gone.pdf", std::nullopt, QStringLiteral("a"));
    EXPECT_TRUE(window->status().startsWith(QStringLiteral("归档失败："))) << window->status().toStdString();
    EXPECT_FALSE(journal->peekUndoable());
    EXPECT_TRUE(fs::is_directory(dir / "w" / "a"));  // a made folder stays
}

}  // namespace
