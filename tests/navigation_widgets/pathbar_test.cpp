// SPDX-License-Identifier: GPL-3.0-or-later
// The path bar offscreen: the crumbs, typing a location and Return on a
// folder, a file, an empty and a missing path, Escape, losing the focus, a
// drop on a crumb with Ctrl and Shift, the history buttons and the deferred
// table focus that leaves a field being edited alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "navigation/pathentry.h"
#include "navigation/widgets/historybutton.h"
#include "navigation/widgets/panefocus.h"
#include "navigation/widgets/pathbar.h"
#include "navigation/widgets/pathentryview.h"
#include "platform/mimedata.h"
#include "recordingfileactions.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

class PathBarTest : public ::testing::Test {
protected:
    Rig rig;
    testing_support::RecordingFileActions actions;
    QWidget window;
    QWidget* table = nullptr;
    PathBar* bar = nullptr;
    PaneState* pane = nullptr;

    void SetUp() override {
        rig.mkdir("docs/inner");
        QFile f(QFile::decodeName(rig.path("docs/a.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        pane = rig.singlePane(rig.path("docs"));
        auto* column = new QVBoxLayout(&window);
        bar = new PathBar(*rig.window, actions, 0, &window);
        table = new QLineEdit(&window);  // stands for the pane's table
        static_cast<QLineEdit*>(table)->setReadOnly(true);
        bar->findTable = [this](const PaneState*) { return table; };
        column->addWidget(bar);
        column->addWidget(table, 1);
        window.resize(600, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    PathEntryView* startTyping() {
        rig.window->setAddressEditPane(pane->id());
        PathEntryView* view = bar->entryView();
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_TRUE(waitUntil([&] { return view->field()->hasFocus(); }));
        }
        return view;
    }
    void type(PathEntryView* view, const QString& text) {
        view->field()->selectAll();
        QTest::keyClicks(view->field(), text);
    }
};

}  // namespace

TEST_F(PathBarTest, CrumbsFollowThePaneAndAClickOnTheEmptyPartStartsTyping) {
    const int n = int(bar->crumbBar()->crumbButtons().size());
    EXPECT_GE(n, 3);
    EXPECT_EQ(static_cast<QToolButton*>(bar->crumbBar()->crumbButtons().last())->text(), QString("docs"));
    QWidget* row = bar->crumbBar()->widget();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
    ASSERT_TRUE(bar->entryView());
    EXPECT_EQ(rig.window->addressEditPane(), pane->id());
    ASSERT_TRUE(waitUntil([&] { return bar->entryView()->field()->hasFocus(); }));
    EXPECT_EQ(bar->entryView()->field()->selectedText(), QFile::decodeName(rig.path("docs")))
        << "the whole path is selected";
}

// A narrow bar hides whole crumbs from the left behind "…" (never a cut
// word), keeps the innermost one, and the "…" menu reaches the hidden ones.
TEST_F(PathBarTest, CrumbsThatDoNotFitHideWholeFromTheLeft) {
    rig.mkdir("docs/inner/a rather long folder name/and another long one/deepest");
    pane->navigate(rig.path("docs/inner/a rather long folder name/and another long one/deepest"), {.pushHistory = true});
    CrumbBar* crumbs = bar->crumbBar();
    for (int width : {3000, 300, 160}) {
        window.resize(width, 300);
        QTest::qWait(30);
        const QList<QWidget*> buttons = crumbs->crumbButtons();
        ASSERT_FALSE(buttons.isEmpty());
        EXPECT_TRUE(buttons.last()->isVisibleTo(crumbs)) << width;
        int hidden = 0;
        for (QWidget* b : buttons) {
            if (!b->isVisibleTo(crumbs)) {
                ++hidden;
                continue;
            }
            EXPECT_GE(b->width(), b->sizeHint().width()) << width << ": a shown crumb is whole";
        }
        EXPECT_EQ(crumbs->moreButton()->isVisibleTo(crumbs), hidden > 0) << width;
        if (width == 3000) {
            EXPECT_EQ(hidden, 0);
        }
        if (width == 160) {
            EXPECT_GT(hidden, 0);
        }
    }
    QStringList offered;
    crumbs->presentMenu = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) offered << a->text();
    };
    crumbs->moreButton()->click();
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.first(), static_cast<QToolButton*>(crumbs->crumbButtons().first())->text());
}

TEST_F(PathBarTest, ReturnOnAFolderGoesThereAndFocusesTheTable) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, "inner");
    QTest::keyClick(view->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pane->current() == rig.path("docs/inner"); })) << "resolved on the pool";
    EXPECT_EQ(rig.window->addressEditPane(), std::nullopt);
    EXPECT_EQ(pane->back().last(), rig.path("docs"));
    EXPECT_TRUE(waitUntil([&] { return table->hasFocus(); }));
    EXPECT_FALSE(bar->entryView());
}

TEST_F(PathBarTest, ReturnOnAFileEntersItsFolderSelectingIt) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, QFile::decodeName(rig.path("docs/a.txt")));
    rig.lister.hold();  // the selection stays pending: the fake listing does not hold the file
    QTest::keyClick(view->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.window->addressEditPane() == std::nullopt; })) << "resolved on the pool";
    EXPECT_EQ(pane->current(), rig.path("docs"));
    EXPECT_TRUE(pane->pendingSelection.contains(rig.path("docs/a.txt")) ||
                pane->selection().contains(rig.path("docs/a.txt")));
    rig.lister.releaseAll();
}

TEST_F(PathBarTest, ReturnOnAnEmptyFieldCancelsWithoutMovingTheFocus) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    view->field()->selectAll();
    QTest::keyClick(view->field(), Qt::Key_Backspace);
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_EQ(rig.window->addressEditPane(), std::nullopt);
    EXPECT_EQ(pane->current(), rig.path("docs"));
    settle(60);
    EXPECT_FALSE(table->hasFocus());
}

TEST_F(PathBarTest, ReturnOnAMissingPathKeepsTheFieldWithTheError) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, "nowhere");
    QTest::keyClick(view->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->errorLabel()->isVisible(); }));
    EXPECT_EQ(rig.window->addressEditPane(), pane->id());
    EXPECT_EQ(view->errorLabel()->text(), QString("路径不存在：%1").arg(QFile::decodeName(rig.path("docs/nowhere"))));
    QTest::keyClicks(view->field(), "x");
    EXPECT_FALSE(view->errorLabel()->isVisible()) << "the next edit clears the error";
    EXPECT_EQ(pane->current(), rig.path("docs"));
}

TEST_F(PathBarTest, EscapeEndsTypingAndFocusesTheTable) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, "inn");
    QTest::keyClick(view->field(), Qt::Key_Escape);
    EXPECT_EQ(rig.window->addressEditPane(), std::nullopt);
    EXPECT_EQ(pane->current(), rig.path("docs"));
    EXPECT_TRUE(waitUntil([&] { return table->hasFocus(); }));
}

TEST_F(PathBarTest, LosingTheFocusEndsTyping) {
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    table->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(rig.window->addressEditPane(), std::nullopt);
    EXPECT_EQ(pane->current(), rig.path("docs"));
}

TEST_F(PathBarTest, CompletionsArrowsAndARowPress) {
    rig.mkdir("docs/index");
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, "in");
    ASSERT_TRUE(waitUntil([&] { return view->completionList()->count() == 2; }));
    QTest::keyClick(view->field(), Qt::Key_Down);
    EXPECT_EQ(view->model().highlight(), 0);
    QTest::keyClick(view->field(), Qt::Key_Tab);
    EXPECT_EQ(view->field()->text(), QString("index/"));
    EXPECT_TRUE(view->field()->hasFocus()) << "plain Tab stays in the field";
    type(view, "in");
    ASSERT_TRUE(waitUntil([&] { return view->completionList()->count() == 2; }));
    QListWidget* list = view->completionList();
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(pane->current(), rig.path("docs/inner"));
    navigationPool().waitForDone();
}

TEST_F(PathBarTest, DropsOnACrumbReachTheActionsWithTheForcedChoice) {
    const QList<QWidget*> crumbs = bar->crumbBar()->crumbButtons();
    ASSERT_GE(crumbs.size(), 2);
    QWidget* crumb = crumbs[crumbs.size() - 2];
    const QByteArray docs = rig.path("docs");
    const QByteArray into = docs.left(docs.lastIndexOf('/'));
    struct Case {
        Qt::KeyboardModifiers mods;
        QString mode;
    } cases[] = {{Qt::ControlModifier, "drop 0 "}, {Qt::ShiftModifier, "drop 1 "},
                 {Qt::ControlModifier | Qt::ShiftModifier, "drop 0 "}, {Qt::NoModifier, "drop 2 "}};
    for (const Case& c : cases) {
        actions.calls.clear();
        std::unique_ptr<QMimeData> data(platform::filesMimeData({rig.path("docs/a.txt")}, false));
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, c.mods);
        QApplication::sendEvent(crumb, &enter);
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, c.mods);
        QApplication::sendEvent(crumb, &drop);
        ASSERT_EQ(actions.calls.size(), 1);
        EXPECT_TRUE(actions.calls[0].startsWith(c.mode + into + " ")) << actions.calls[0].toStdString();
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "a foreign drop shows the copy action";
    }
}

TEST_F(PathBarTest, TheCrumbMenuListsSubfoldersWithTheNextOneChecked) {
    QStringList titles, checked;
    bar->crumbBar()->presentMenu = [&](QMenu* menu) {
        if (checked.isEmpty()) menu->grab().save(SCREENSHOT_DIR "/crumb-menu.png");
        for (QAction* a : menu->actions()) {
            titles.append(a->text());
            if (a->isChecked()) checked.append(a->text());
        }
    };
    const int n = int(bar->crumbBar()->crumbButtons().size());
    bar->crumbBar()->openMenu(n - 2);
    ASSERT_TRUE(waitUntil([&] { return !titles.isEmpty(); }));
    EXPECT_TRUE(titles.contains("docs"));
    EXPECT_EQ(checked, QStringList({"docs"}));
    titles.clear();
    bar->crumbBar()->openMenu(n - 1);
    ASSERT_TRUE(waitUntil([&] { return !titles.isEmpty(); }));
    EXPECT_EQ(titles, QStringList({"inner"}));
}

TEST_F(PathBarTest, Screenshots) {
    window.grab().save(SCREENSHOT_DIR "/pathbar-crumbs.png");
    rig.mkdir("docs/index");
    rig.mkdir("docs/images");
    PathEntryView* view = startTyping();
    ASSERT_TRUE(view);
    type(view, "i");
    ASSERT_TRUE(waitUntil([&] { return view->completionList()->count() == 3; }));
    QTest::keyClick(view->field(), Qt::Key_Down);
    window.grab().save(SCREENSHOT_DIR "/pathbar-completions.png");
    type(view, "nowhere");
    QTest::keyClick(view->field(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return view->errorLabel()->isVisible(); }));
    window.grab().save(SCREENSHOT_DIR "/pathbar-error.png");
}

TEST(HistoryButtonTest, MenuJumpsAndDisabledWhenEmpty) {
    HistoryButton button("go-previous");
    EXPECT_FALSE(button.isEnabled());
    QSignalSpy jumps(&button, &HistoryButton::jump), steps(&button, &HistoryButton::step);
    QList<QByteArray> back;
    for (int i = 0; i < 20; ++i) back.append("/f" + QByteArray::number(i));
    button.setEntries(HistoryButton::nearestFirst(back));
    EXPECT_TRUE(button.isEnabled());
    ASSERT_EQ(button.historyMenu()->actions().size(), 15);
    EXPECT_EQ(button.historyMenu()->actions()[0]->text(), QString("f19")) << "nearest first";
    button.historyMenu()->actions()[2]->trigger();
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps[0][0].toInt(), 3);
    button.click();
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(jumps.count(), 1);
}

// Back and forward (and the window's other themed buttons) look disabled
// when they are: the drawn button differs visibly from the enabled one.
TEST(HistoryButtonTest, DisabledLooksDisabled) {
    for (const char* name : {"go-previous", "go-next"}) {
        HistoryButton button(name);
        button.resize(28, 22);
        button.setEnabled(true);
        const QImage on = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        button.setEnabled(false);
        const QImage off = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(on.size(), off.size());
        int differing = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor a = on.pixelColor(x, y), b = off.pixelColor(x, y);
                if (std::abs(a.lightness() - b.lightness()) > 40) ++differing;
            }
        EXPECT_GT(differing, 8) << name;
    }
}

TEST(PaneFocus, AFieldBeingEditedKeepsTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* table = new QListWidget(&window);
    layout->addWidget(field);
    layout->addWidget(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    focusPaneTableWhenReady(QUuid::createUuid(), [&](const QUuid&) { return table; });
    settle(80);
    EXPECT_TRUE(field->hasFocus());
    field->setReadOnly(true);
    int tries = 0;
    focusPaneTableWhenReady(QUuid::createUuid(), [&](const QUuid&) -> QWidget* { return ++tries < 3 ? nullptr : table; });
    EXPECT_TRUE(waitUntil([&] { return table->hasFocus(); })) << "a table that appears later is focused";
    EXPECT_EQ(tries, 3);
}
