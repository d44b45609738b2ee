// SPDX-License-Identifier: GPL-3.0-or-later
// The search field, bar, results area and status strip, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "idlesearch.h"
#include "search/widgets/searchviews.h"
#include "support.h"

using namespace brindlex;

namespace {

// Shows the search widgets on a real PaneState whose engines stay idle, so no run delivers
// anything unless a test does so itself. A test changes the scope, text, filters or phase, or uses
// a widget, and then checks that the other side followed. ViewRig records requests to focus the
// table, lets a test switch the content index off, and has show() stand in for a finished run.
// Labels are compared with the Chinese interface texts, so a changed wording has to be changed
// here too.
struct ViewRig : bxtest::Rig {
    PaneState* pane = nullptr;
    bool indexOn = true;
    std::vector<std::pair<PaneState*, bool>> focusCalls;
    ViewRig() {
        pane = singlePane(mkdir("docs"));
        SearchEngines e = testsupport::idleSearchEngines();
        e.contentEnabled = [this] { return indexOn; };
        pane->search().setEngines(e);
        window->focusPaneTable = [this](PaneState* p, bool first) { focusCalls.emplace_back(p, first); };
    }
    // Plays a whole run in its order: results under the current generation, then whether more
    // exist, then the end of the run that takes the phase out of searching. Truncated is written
    // each time, so a flag from an earlier call does not linger.
    void show(const QList<FileItem>& items, bool truncated = false) {
        pane->search().replaceResults(items, {}, pane->search().generation());
        pane->search().setTruncated(truncated);
        pane->search().finishRun();
    }
};

// The title must equal the action's text to the letter; otherwise the result is null, and the
// callers here use it directly.
QAction* menuAction(QToolButton* button, const QString& title) {
    for (QAction* a : button->menu()->actions())
        if (a->text() == title) return a;
    return nullptr;
}

}  // namespace

TEST(SearchField, KeysAndTheBarThatAppearsOnFocus) {
    ViewRig rig;
    // Owns the field and the bar, and is declared after the rig so that both are gone before the
    // window they refer to.
    QWidget host;
    auto* field = new PaneSearchField(*rig.window, &host);
    auto* bar = new PaneSearchBar(*rig.window, &host);
    host.show();
    EXPECT_TRUE(bar->isHidden()) << "folder scope, no filter, bar not asked for";
    EXPECT_EQ(field->placeholderText(), QStringLiteral("搜索当前文件夹"));
    field->setFocus();
    // Lets the focus change reach the field before the bar is looked at.
    QApplication::processEvents();
    EXPECT_TRUE(rig.pane->search().barVisible());
    EXPECT_FALSE(bar->isHidden()) << "clicking into the field shows the bar";

    QTest::keyClicks(field, "abc");
    EXPECT_EQ(rig.pane->filterText(), QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    // One call so far: typing alone must not move the focus to the table.
    ASSERT_EQ(rig.focusCalls.size(), 1u);
    EXPECT_TRUE(rig.focusCalls.back().second) << "Return selects the first row";

    rig.pane->search().setScope(SearchScope::content);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("搜索文件里的文字"));
    // One key has three effects checked below: the scope returns to the folder, the text is
    // emptied and the table gets the focus. With text, scope and focus all reset, the bar hides
    // again as well.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(rig.pane->search().scope(), SearchScope::folder) << "Esc leaves the search";
    EXPECT_TRUE(rig.pane->filterText().isEmpty());
    ASSERT_EQ(rig.focusCalls.size(), 2u);
    EXPECT_FALSE(rig.focusCalls.back().second) << "and focuses the table without a new selection";
    EXPECT_TRUE(bar->isHidden());
}

TEST(SearchBar, NarrowRowsPopUpTheScopeAndFiltersKeepEachOther) {
    ViewRig rig;
    QWidget host;
    auto* bar = new PaneSearchBar(*rig.window, &host);
    // In the folder scope without filters the bar is hidden, and a hidden bar could not show how
    // it lays itself out.
    rig.pane->search().setBarVisible(true);
    host.resize(900, 60);
    bar->resize(900, 40);
    host.show();
    QApplication::processEvents();
    EXPECT_TRUE(bar->showsScopeButtons());
    bar->resize(260, 40);
    // The choice between buttons and pop-up is read after the events have run, so that the resize
    // has been taken in.
    QApplication::processEvents();
    EXPECT_FALSE(bar->showsScopeButtons()) << "a narrow row shows the scope as a pop-up";
    ASSERT_EQ(bar->scopePopup()->count(), 4);
    EXPECT_EQ(bar->scopePopup()->itemText(2), QStringLiteral("这台电脑"));
    // Sends the signal a user's choice would send, without moving the combo box itself. Only the
    // handler behind it can have changed the scope; entry 1 is subfolders, as entry 2 is this
    // computer.
    bar->scopePopup()->activated(1);
    EXPECT_EQ(rig.pane->search().scope(), SearchScope::subfolders);
    bar->resize(900, 40);
    QApplication::processEvents();
    EXPECT_TRUE(bar->showsScopeButtons());
    // The scope was picked in the pop-up while the buttons were away, so they must take it over
    // from the search when they return.
    EXPECT_TRUE(bar->scopeButton(SearchScope::subfolders)->isChecked());
    bar->scopeButton(SearchScope::thisMac)->click();
    EXPECT_EQ(rig.pane->search().scope(), SearchScope::thisMac);

    EXPECT_TRUE(bar->clearButton()->isHidden());
    EXPECT_EQ(bar->kindMenu()->text(), QStringLiteral("种类"));
    menuAction(bar->kindMenu(), QStringLiteral("PDF"))->trigger();
    menuAction(bar->ageMenu(), QStringLiteral("今天"))->trigger();
    EXPECT_EQ(rig.pane->search().filters(), (SearchFilters{SearchKind::pdf, SearchAge::today, std::nullopt}))
        << "choosing a date keeps the kind";
    // The button shows the chosen value in place of its general title.
    EXPECT_EQ(bar->kindMenu()->text(), QStringLiteral("PDF"));
    menuAction(bar->sizeMenu(), QStringLiteral("大于 100 MB"))->trigger();
    EXPECT_EQ(rig.pane->search().filters().minSizeMB, 100);
    EXPECT_FALSE(bar->clearButton()->isHidden());
    bar->clearButton()->click();
    EXPECT_TRUE(rig.pane->search().filters().isEmpty());
    EXPECT_TRUE(bar->clearButton()->isHidden());

    bar->exitButton()->click();
    EXPECT_EQ(rig.pane->search().scope(), SearchScope::folder);
    // Just the exit button asks for the focus; the scope and filter changes before it must not
    // have.
    EXPECT_EQ(rig.focusCalls.size(), 1u);
}

// However narrow the bar, its shown parts lie side by side inside it; where
// even the pop-up's row has no room the filters wait in one menu, which
// sets them as the menus do.
TEST(SearchBar, NarrowRowsFoldTheFiltersAndNothingOverlaps) {
    ViewRig rig;
    QWidget host;
    auto* bar = new PaneSearchBar(*rig.window, &host);
    rig.pane->search().setBarVisible(true);
    rig.pane->search().setFilters({SearchKind::pdf, std::nullopt, std::nullopt});  // "清除条件" shown too
    host.resize(900, 60);
    host.show();
    // The last width is worked out once, before the first pass, so the resizing inside the loop
    // does not change it.
    for (int width : {900, 520, 400, 300, 220, 160, bar->minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        bar->setGeometry(0, 0, width, 40);
        QApplication::processEvents();
        QList<QWidget*> shown;
        // The visible parts sit one level down, in a child widget of the bar. Taking only the
        // bar's grandchildren leaves out that container, which would overlap all of them, and the
        // inner pieces of the parts.
        for (QWidget* w : bar->findChildren<QWidget*>())
            if (w->isVisible() && w->parentWidget() != bar && w->parentWidget()->parentWidget() == bar) shown << w;
        // Keeps the checks below from passing merely because nothing was found to compare.
        ASSERT_GE(shown.size(), 2);
        for (QWidget* w : shown) {
            // Positions are relative to the parent, so they are mapped to the bar before being
            // held against its edges.
            const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << w->objectName().toStdString();
            // QRect's right() is left + width - 1, so a part that ends flush with a bar of 300 has
            // right() 299.
            EXPECT_LE(r.right(), width - 1) << w->objectName().toStdString();
            // Squeezed below its least width a menu's title is cut; the
            // pop-up elides its own.
            if (w != bar->scopePopup()) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            }
            for (QWidget* other : shown) {
                if (other == w) continue;
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << w->objectName().toStdString() << " over " << other->objectName().toStdString();
            }
        }
        // Exactly one of the two is there at any width: the single filter menu or the separate
        // ones.
        EXPECT_EQ(bar->filtersButton()->isVisible(), bar->kindMenu()->isHidden());
    }
    ASSERT_TRUE(bar->filtersButton()->isVisible()) << "the narrowest bar folds its filters";
    QMenu* menu = bar->filtersButton()->menu();
    // The menu is not opened here, so the signal that precedes opening is sent by hand before its
    // entries are read.
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("PDF")));
    EXPECT_TRUE(titles.contains(QStringLiteral("修改时间")));
    EXPECT_TRUE(titles.contains(QStringLiteral("清除条件")));
    // The folded date menu is hidden, but its actions still work, and the kind chosen earlier has
    // to survive.
    menuAction(bar->ageMenu(), QStringLiteral("今天"))->trigger();
    EXPECT_EQ(rig.pane->search().filters(), (SearchFilters{SearchKind::pdf, SearchAge::today, std::nullopt}));
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("清除条件")) a->trigger();
    // One entry clears both the kind and the date.
    EXPECT_TRUE(rig.pane->search().filters().isEmpty());
}

TEST(SearchResultsArea, PagesAndTheStrip) {
    ViewRig rig;
    auto* table = new QWidget;
    auto* off = new QWidget;
    SearchResultsArea area(*rig.pane, table, off);
    SearchStatusStrip strip(*rig.pane, nullptr);
    PaneSearch& s = rig.pane->search();

    s.setScope(SearchScope::subfolders);
    // A scope without text or filters has nothing to run, so the area explains itself instead of
    // showing an empty list.
    EXPECT_EQ(area.page(), SearchResultsArea::Page::intro);
    EXPECT_EQ(area.headline(), QStringLiteral("搜索「docs」和它的所有子文件夹"));
    EXPECT_EQ(strip.summary(), QStringLiteral("在「docs」及其子文件夹中"));

    rig.pane->setFilterText(QStringLiteral("zgbg"));
    // The page changes as soon as the text does. The idle engines deliver nothing, so it stays on
    // searching until show() ends the run.
    EXPECT_EQ(area.page(), SearchResultsArea::Page::searching);
    EXPECT_TRUE(strip.summary().endsWith(QStringLiteral("正在搜索… 已找到 0 项")));

    rig.show({bxtest::file(rig.path("docs/a"), "中国报告.txt")});
    EXPECT_EQ(area.page(), SearchResultsArea::Page::results);
    EXPECT_TRUE(strip.summary().endsWith(QStringLiteral("1 个结果")));
    EXPECT_TRUE(strip.moreButton()->isHidden());

    QList<FileItem> many;
    for (int i = 0; i < 3; ++i) many.append(bxtest::file(rig.path("docs"), QString("f%1").arg(i)));
    rig.show(many, true);
    // With more available the strip says how many are shown so far and not a final count, and
    // offers the button for the next page.
    EXPECT_TRUE(strip.summary().endsWith(QStringLiteral("已显示前 3 项")));
    EXPECT_FALSE(strip.moreButton()->isHidden());

    // No items and no truncation: the finished run leads to the empty page, which is kept apart
    // from the intro because there is a query.
    rig.show({});
    EXPECT_EQ(area.page(), SearchResultsArea::Page::empty);
    EXPECT_EQ(area.headline(), QStringLiteral("没有找到匹配文件"));
    EXPECT_EQ(area.detail(), QStringLiteral("换一个更短的关键词，或放宽上面的筛选条件。"));

    s.setPhase(SearchPhase::failed(QStringLiteral("磁盘出错")));
    EXPECT_EQ(area.page(), SearchResultsArea::Page::failed);
    EXPECT_EQ(area.detail(), QStringLiteral("磁盘出错"));
    EXPECT_EQ(strip.summary(), QStringLiteral("磁盘出错")) << "the strip shows the message instead of a count";

    rig.indexOn = false;
    s.setScope(SearchScope::content);
    // The switched-off index takes precedence, although the text from before is still in the
    // field.
    EXPECT_EQ(area.page(), SearchResultsArea::Page::off);
    EXPECT_TRUE(strip.indexState().isEmpty());
    rig.indexOn = true;
    rig.pane->setFilterText(QString());
    // Flipping indexOn tells nobody, as the engine is merely asked for it. Leaving the content
    // scope and coming back makes the views ask again; the text was cleared first so that the
    // intro is due and not a search.
    s.setScope(SearchScope::thisMac);
    s.setScope(SearchScope::content);
    EXPECT_EQ(area.page(), SearchResultsArea::Page::intro);
    EXPECT_EQ(area.headline(), QStringLiteral("搜索你记得的关键词，不必记得文件名"));
}
