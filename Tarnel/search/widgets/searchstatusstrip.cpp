// SPDX-License-Identifier: GPL-3.0-or-later
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "index/contentindex.h"
#include "search/widgets/searchviews.h"

namespace brindlex {

namespace {

// A one-line caption that gives way in a narrow strip: it shrinks to
// nothing and cuts its text with an ellipsis; text() stays whole.
class Caption : public QLabel {
public:
    using QLabel::QLabel;
    // A label without word wrap asks for its whole text as minimum width, and the layout would not
    // go below that; only the height is kept.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        // Painting bypasses QLabel, so the colour role that caption() sets has to be applied by
        // hand.
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

QLabel* caption(QWidget* parent, const char* name) {
    auto* l = new Caption(parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    // Scales with the inherited font: 10 points become 8.5.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QPushButton* miniButton(QWidget* parent, const QString& text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    b->setFont(f);
    return b;
}

}  // namespace

// Lays out the row and connects it; the texts and visibility come from refresh(). The stretch
// keeps the summary, the "显示更多" button and the sources on the left and pushes the index state and
// the exit button to the right edge.
SearchStatusStrip::SearchStatusStrip(PaneState& pane, ContentIndex* index, QWidget* parent)
    : QWidget(parent), pane_(&pane), index_(index) {
    setObjectName(QStringLiteral("search.status"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(8);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(32, 6);
    row->addWidget(spinner_);
    summary_ = caption(this, "search.summary");
    row->addWidget(summary_);
    more_ = miniButton(this, Lq("显示更多"), "search.more");
    connect(more_, &QPushButton::clicked, this, [this] {
        // The strip does not own the pane and may outlive it, so the tracked pointer is tested at
        // each click.
        if (pane_) pane_->search().showMore();
    });
    row->addWidget(more_);
    sources_ = caption(this, "search.sources");
    row->addWidget(sources_);
    row->addStretch(1);
    index_state_ = caption(this, "search.indexState");
    row->addWidget(index_state_);
    exit_ = miniButton(this, Lq("退出搜索"), "search.leave");
    exit_->setToolTip(Lq("回到文件夹（Esc）"));
    connect(exit_, &QPushButton::clicked, this, [this] {
        PaneState* p = pane_.data();
        if (!p) return;
        // The search is left first, so the table takes the focus after the pane has gone back to
        // its folder.
        p->search().exit();
        BrowserState* s = p->owner();
        if (s && s->focusPaneTable) s->focusPaneTable(p, false);
    });
    row->addWidget(exit_);

    PaneSearch* s = &pane.search();
    for (auto signal : {&PaneSearch::scopeChanged, &PaneSearch::resultsChanged, &PaneSearch::phaseChanged,
                        &PaneSearch::filtersChanged})
        connect(s, signal, this, [this] { refresh(); });
    connect(&pane, &PaneState::currentChanged, this, [this] { refresh(); });
    // The index is optional; without one the index state stays empty and hidden.
    if (index) {
        for (auto signal : {&ContentIndex::enabledChanged, &ContentIndex::isIndexingChanged, &ContentIndex::progressChanged,
                            &ContentIndex::indexedCountChanged, &ContentIndex::lastIndexedAtChanged})
            connect(index, signal, this, [this] { refresh(); });
    }
    refresh();
}

QString SearchStatusStrip::summary() const { return summary_->text(); }
// isHidden() tells whether refresh() hid the label itself, so the answer also holds while the
// window is not on screen, where isVisible() would be false.
QString SearchStatusStrip::indexState() const { return index_state_->isHidden() ? QString() : index_state_->text(); }
QString SearchStatusStrip::sources() const { return sources_->isHidden() ? QString() : sources_->text(); }

// Recomputes every text and visibility from the pane's search and the index, whichever signal came
// in, so the handlers need no arguments and their order does not matter. Once the pane is gone the
// last texts stay.
void SearchStatusStrip::refresh() {
    if (!pane_) return;
    const PaneSearch& s = pane_->search();
    QString where;
    switch (s.scope()) {
        case SearchScope::folder: break;
        case SearchScope::subfolders: where = Lq("在「%@」及其子文件夹中", folderDisplayName(pane_->current())); break;
        case SearchScope::thisMac: where = Lq("在这台电脑上"); break;
        case SearchScope::content: where = Lq("在文件内容中"); break;
    }
    // Widened to long long because the formats below use %lld.
    const long long count = s.results().size();
    const QString sep = QStringLiteral(" · ");
    QString text;
    switch (s.phase().kind) {
        case SearchPhase::Kind::idle: text = where; break;
        case SearchPhase::Kind::searching: text = where + sep + Lq("正在搜索… 已找到 %lld 项", count); break;
        case SearchPhase::Kind::done:
            // Truncation is tested before the count. In the content scope one complete result
            // reads "在文件内容中 · 1 个结果", while a truncated list of 200 ends in "已显示前 200 项".
            text = where + sep +
                   (s.truncated() ? Lq("已显示前 %lld 项", count)
                                  : count == 1 ? Lq("1 个结果") : Lq("%lld 个结果", count));
            break;
        case SearchPhase::Kind::failed: text = s.phase().message; break;
    }
    summary_->setText(text);
    spinner_->setVisible(s.phase().kind == SearchPhase::Kind::searching);
    more_->setVisible(s.truncated());
    // The button stays in place but disabled while a search runs, so more results cannot be
    // requested from it until the phase changes.
    more_->setEnabled(s.phase().kind != SearchPhase::Kind::searching);

    // Which sources answered the whole computer, or that only names were.
    QStringList answered;
    // Sources are listed only once the search is done; in other phases and scopes the list stays
    // empty, which clears and hides the label.
    if (s.scope() == SearchScope::thisMac && s.phase().kind == SearchPhase::Kind::done) {
        answered = s.answeredSources();
        if (s.searchedNamesOnly()) answered << Lq("只搜索了文件名");
    }
    sources_->setText(answered.join(sep));
    sources_->setVisible(!answered.isEmpty());

    QString state;
    // index_ is tested last and guards the calls below; it is null if no index was given or the
    // index has been destroyed.
    if (s.scope() == SearchScope::content && !s.contentIndexOff() && index_) {
        // Indexing in progress takes precedence over the date of an earlier run. The cast drops
        // the fraction, so a progress of 0.999 shows as 99%. A missing date is handled before the
        // last branch, which dereferences it.
        if (index_->isIndexing())
            state = Lq("正在建立索引… %lld%%", static_cast<long long>(index_->progress() * 100));
        else if (!index_->lastIndexedAt())
            state = Lq("索引准备中…");
        else
            state = Lq("已索引 %lld 个文件 · 最近更新 %@", static_cast<long long>(index_->indexedCount()),
                       timestampFormatter().string(std::chrono::system_clock::time_point(
                           std::chrono::milliseconds(index_->lastIndexedAt()->toMSecsSinceEpoch()))));
    }
    index_state_->setText(state);
    index_state_->setVisible(!state.isEmpty());
}

}  // namespace brindlex
