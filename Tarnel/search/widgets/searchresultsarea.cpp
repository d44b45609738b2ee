// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "search/metasession.h"
#include "search/widgets/searchviews.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Shows one page of a stack, chosen anew from the pane's search whenever its scope, filters,
// results, phase, text or folder changes. The constructor builds four message pages with
// messagePage(), adds them after the table and the off view, and keeps their labels in pages_.
// refresh() then picks the page, fills in the texts that vary and switches the stack. Stack index,
// Page value and pages_ order depend on one another, so a new page has to be placed in all three.
void setIcon(QLabel* label, const QIcon& icon, int size) { label->setPixmap(icon.pixmap(size, size)); }

}  // namespace

// A centred column: an icon (or a spinner), a headline and a detail line.
SearchResultsArea::Message SearchResultsArea::messagePage(QWidget* parent, const char* name, bool spinner) {
    // The labels start without a parent; adding them to the column below makes the page widget
    // their owner.
    Message m{new QWidget(parent), new QLabel, new QLabel, new QLabel};
    m.widget->setObjectName(QLatin1String(name));
    auto* column = new QVBoxLayout(m.widget);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    m.icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m.icon);
    if (spinner) {
        auto* bar = new QProgressBar(m.widget);
        // Equal minimum and maximum of 0 turn the bar into a busy indicator with no percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(48, 8);
        column->addWidget(bar, 0, Qt::AlignHCenter);
    }
    QFont bold = m.headline->font();
    bold.setBold(true);
    m.headline->setFont(bold);
    for (QLabel* l : {m.headline, m.detail}) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        column->addWidget(l);
    }
    m.detail->setForegroundRole(QPalette::PlaceholderText);
    column->addStretch(1);
    return m;
}

SearchResultsArea::SearchResultsArea(PaneState& pane, QWidget* table, QWidget* offView, QWidget* parent)
    : QStackedWidget(parent), pane_(&pane) {
    setObjectName(QStringLiteral("search.results"));
    addWidget(table);  // Page::results
    addWidget(offView);
    const Message intro = messagePage(this, "search.intro", false);
    const Message searching = messagePage(this, "search.searching", true);
    const Message failed = messagePage(this, "search.failed", false);
    const Message empty = messagePage(this, "search.empty", false);
    // Pages must be added in the order of the Page enum, because refresh() uses the value as the
    // stack index: table 0, off view 1, then these four as 2 to 5.
    for (const Message& m : {intro, searching, failed, empty}) addWidget(m.widget);
    searching.detail->setText(Lq("正在搜索…"));
    setIcon(failed.icon, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning), 30);
    setIcon(empty.icon, themedIcon("folder", QStyle::SP_DirIcon), 34);
    empty.headline->setText(Lq("没有找到匹配文件"));
    // Has to be filled before the first refresh(), which reads pages_[0] unconditionally.
    pages_ = {intro, searching, failed, empty};

    PaneSearch* s = &pane.search();
    for (auto signal : {&PaneSearch::scopeChanged, &PaneSearch::filtersChanged, &PaneSearch::resultsChanged,
                        &PaneSearch::phaseChanged})
        connect(s, signal, this, [this] { refresh(); });
    connect(&pane, &PaneState::filterTextChanged, this, [this] { refresh(); });
    // The introduction names the current folder, so a change of folder must redraw it.
    connect(&pane, &PaneState::currentChanged, this, [this] { refresh(); });
    refresh();
}

QString SearchResultsArea::headline() const {
    // pages_ starts at the introduction, so failed (4) minus intro (2) gives entry 2. The results
    // and off pages give -2 and -1 and yield an empty string, as they have no message labels.
    const int i = int(page_) - int(Page::intro);
    return i >= 0 && i < int(pages_.size()) ? pages_[i].headline->text() : QString();
}

QString SearchResultsArea::detail() const {
    const int i = int(page_) - int(Page::intro);
    return i >= 0 && i < int(pages_.size()) ? pages_[i].detail->text() : QString();
}

void SearchResultsArea::refresh() {
    if (!pane_) return;
    const PaneSearch& s = pane_->search();
    Page page;
    // The order of the tests decides. The off view wins over everything, and any results win over
    // the phase, so a search that is still running or has failed keeps its hits on screen. The
    // spinner, failure and empty pages therefore appear only with zero results.
    if (s.contentIndexOff())
        page = Page::off;
    else if (!s.results().isEmpty())
        page = Page::results;
    else if (!s.showsResults())
        page = Page::intro;
    else if (s.phase().kind == SearchPhase::Kind::searching)
        page = Page::searching;
    else if (s.phase().kind == SearchPhase::Kind::failed)
        page = Page::failed;
    else
        page = Page::empty;
    const Message& intro = pages_[0];
    if (page == Page::intro) {
        // These texts depend on the scope and the folder, so they are set on each pass; the
        // default case serves both the folder and the subfolders scope.
        switch (s.scope()) {
            case SearchScope::thisMac:
                intro.headline->setText(Lq("在这台电脑上搜索"));
                intro.detail->setText(metaSearchIntro());
                break;
            case SearchScope::content:
                intro.headline->setText(Lq("搜索你记得的关键词，不必记得文件名"));
                intro.detail->setText(Lq("例如“违约金”“租房合同”“体检报告”"));
                break;
            default:
                intro.headline->setText(Lq("搜索「%@」和它的所有子文件夹", folderDisplayName(pane_->current())));
                intro.detail->setText(Lq("输入文件名；支持拼音首字母和全拼，例如 zgbg 能找到「中国报告」"));
                break;
        }
        setIcon(intro.icon, themedIcon("system-search", QStyle::SP_FileDialogContentsView), 34);
    }
    if (page == Page::failed) pages_[2].detail->setText(s.phase().message);
    if (page == Page::empty)
        pages_[3].detail->setText(s.scope() == SearchScope::content ? Lq("可以换一个更短的关键词，或到设置里确认索引文件夹。")
                                                                    : Lq("换一个更短的关键词，或放宽上面的筛选条件。"));
    page_ = page;
    setCurrentIndex(int(page));
}

}  // namespace brindlex
