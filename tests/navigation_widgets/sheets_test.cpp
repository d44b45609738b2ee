// SPDX-License-Identifier: GPL-3.0-or-later
// The jump-to-folder and batch-rename sheets offscreen, presented from the
// window's flags: going to a relative folder and to a file, a missing path
// that keeps the sheet open until Escape, Return in an empty field, and the
// batch rules reaching the active pane's listing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "aiactions/suggestionactions.h"
#include "navigation/widgets/batchrenamesheet.h"
#include "navigation/widgets/gotosheet.h"
#include "navigation/widgets/pathentryview.h"
#include "navigation/widgets/sheets.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

class Sheets : public ::testing::Test {
protected:
    Rig rig;
    QWidget window;
    PaneState* pane = nullptr;

    void SetUp() override {
        pane = rig.singlePane(rig.mkdir("start"));
        rig.mkdir("start/sub");
        QFile f(QFile::decodeName(rig.path("start/sub/f.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        window.resize(500, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        presentNavigationSheets(*rig.window, &window);
    }
    template <class Sheet>
    Sheet* shown() {
        Sheet* found = nullptr;
        waitUntil([&] { return (found = window.findChild<Sheet*>()) && found->isVisible(); }, 2000);
        return found;
    }
    GoToSheet* openGoTo() {
        rig.window->setShowGoTo(true);
        GoToSheet* sheet = shown<GoToSheet>();
        EXPECT_TRUE(sheet);
        if (sheet) waitUntil([&] { return sheet->entryView()->field()->hasFocus(); }, 2000);
        return sheet;
    }
};

}  // namespace

TEST_F(Sheets, GoToARelativeFolderThenAFile) {
    GoToSheet* sheet = openGoTo();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->entryView()->field(), "sub");
    QTest::keyClick(sheet->entryView()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pane->current() == rig.path("start/sub"); }, 2000)) << "resolved on the pool";
    EXPECT_FALSE(rig.window->showGoTo());
    EXPECT_TRUE(waitUntil([&] { return !window.findChild<GoToSheet*>(); }, 2000)) << "a closed sheet is deleted";

    sheet = openGoTo();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->entryView()->field(), "f.txt");
    rig.lister.hold();  // the selection stays pending: the fake listing does not hold the file
    sheet->goButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !rig.window->showGoTo(); }, 2000)) << "resolved on the pool";
    EXPECT_EQ(pane->current(), rig.path("start/sub"));
    EXPECT_TRUE(pane->pendingSelection.contains(rig.path("start/sub/f.txt")) ||
                pane->selection().contains(rig.path("start/sub/f.txt")));
    rig.lister.releaseAll();
}

TEST_F(Sheets, AMissingPathKeepsTheSheetUntilEscape) {
    GoToSheet* sheet = openGoTo();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->entryView()->field(), "nowhere");
    QTest::keyClick(sheet->entryView()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->entryView()->errorLabel()->isVisible(); }, 2000));
    EXPECT_TRUE(rig.window->showGoTo());
    EXPECT_TRUE(sheet->isVisible());
    settle(30);
    sheet->grab().save(SCREENSHOT_DIR "/goto-error.png");
    QTest::keyClick(sheet->entryView()->field(), Qt::Key_Escape);
    EXPECT_FALSE(rig.window->showGoTo());
    EXPECT_EQ(pane->current(), rig.path("start"));
}

// The sheet follows its completions down again: a sheet that kept its
// largest size left a gap between the field and the buttons.
TEST_F(Sheets, GoToShrinksBackWhenTheCompletionsGo) {
    for (const char* d : {"start/sub2", "start/sub3", "start/sub4", "start/sub5"}) rig.mkdir(d);
    GoToSheet* sheet = openGoTo();
    ASSERT_TRUE(sheet);
    settle(30);
    const int bare = sheet->height();
    QTest::keyClicks(sheet->entryView()->field(), "su");
    ASSERT_TRUE(waitUntil([&] { return sheet->entryView()->completionList()->count() == 5; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return sheet->height() > bare; }, 2000)) << "the sheet grows with the list";
    settle(30);
    const int five = sheet->height();
    QTest::keyClicks(sheet->entryView()->field(), "b2");
    ASSERT_TRUE(waitUntil([&] { return sheet->entryView()->completionList()->count() == 1; }, 3000));
    const int oneRow = sheet->entryView()->completionList()->height();
    EXPECT_TRUE(waitUntil([&] { return sheet->height() < five - 3 * oneRow; }, 3000))
        << "height " << sheet->height() << " with one row, " << five << " with five";
    QTest::keyClick(sheet->entryView()->field(), Qt::Key_Escape);
}

TEST_F(Sheets, ReturnInAnEmptyFieldClosesWithoutMoving) {
    GoToSheet* sheet = openGoTo();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet->entryView()->field(), Qt::Key_Return);
    EXPECT_FALSE(rig.window->showGoTo());
    EXPECT_EQ(pane->current(), rig.path("start"));
}

TEST_F(Sheets, BatchRulesReachTheListing) {
    FileItem a;
    a.url = rig.path("start/IMG_1.jpg");
    a.name = "IMG_1.jpg";
    pane->setItems({a});
    rig.window->setShowBatchRename(true);
    BatchRenameSheet* sheet = shown<BatchRenameSheet>();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->findField(), "IMG");
    QTest::keyClicks(sheet->replaceField(), "Photo");
    sheet->sequenceBox()->setChecked(true);
    sheet->grab().save(SCREENSHOT_DIR "/batch-rename.png");
    // Without suggestion actions the sheet's own buttons say why they wait.
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_EQ(sheet->applyButton()->toolTip(), SuggestionActions::applyUnavailableReason());
    struct Recording : SuggestionActions {
        int applied = 0, cleared = 0;
        void applyAcceptedRenames(BrowserState&) override { ++applied; }
        void clearSuggestions(BrowserState&) override { ++cleared; }
    } recording;
    SuggestionActions::install(&recording);
    QTest::keyClick(sheet->prefixField(), Qt::Key_Return);
    // The proposals are in the listing and the sheet stays to apply them.
    EXPECT_TRUE(rig.window->showBatchRename());
    EXPECT_EQ(pane->items()[0].suggestion(), QString("Photo_1_001.jpg"));
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    EXPECT_EQ(sheet->applyButton()->text(), QStringLiteral("应用改名（1）"));
    EXPECT_TRUE(sheet->clearButton()->isEnabled());
    sheet->clearButton()->click();
    EXPECT_EQ(recording.cleared, 1);
    EXPECT_TRUE(rig.window->showBatchRename());
    sheet->applyButton()->click();
    EXPECT_EQ(recording.applied, 1);
    SuggestionActions::install(nullptr);
    EXPECT_FALSE(rig.window->showBatchRename());
    EXPECT_TRUE(waitUntil([&] { return !window.findChild<BatchRenameSheet*>(); }, 2000));

    rig.window->setShowBatchRename(true);
    sheet = shown<BatchRenameSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findField()->text().isEmpty()) << "each showing starts empty";
    EXPECT_FALSE(sheet->sequenceBox()->isChecked());
    rig.window->setShowBatchRename(false);
    EXPECT_FALSE(sheet->isVisible()) << "clearing the flag closes the sheet";
}
