// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/agentpopover.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "aiactions/watchagent.h"
#include "common/loctext.h"

namespace brindlex {

namespace {

// Shows a watch agent's state as a stack of three pages: an introduction while it is off, a
// waiting page while nothing is pending, and a list of proposed names. Control runs in a circle: a
// button or the switch changes the agent, its signals call refresh, and refresh picks the page,
// rebuilds the rows and fits the height. The page builders fill in the member pointers refresh
// uses, so they must run before its first call. The agent is held by a QPointer, and the click
// handlers test it before use.
const QColor kPurple(136, 74, 203);

// Plain text format keeps a file name or message that contains markup from being drawn as rich
// text.
QLabel* text(const QString& s, QWidget* parent, const char* name = nullptr) {
    auto* l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A font set in pixels reports a point size of -1; it keeps its size and takes just the weight. At
// factor 0.9 a 10 point font becomes 9 points. bold wins over weight.
QFont scaled(const QFont& base, double factor, bool bold = false, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    f.setWeight(bold ? QFont::Bold : weight);
    return f;
}

// A label draws its text in the WindowText role, so changing that role in its own palette colours
// this label alone.
void colour(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

void secondary(QLabel* l) { colour(l, l->palette().color(QPalette::PlaceholderText)); }

QLabel* symbol(const char* theme, QStyle::StandardPixmap fallback, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
    // Without a matching theme icon the style's own icon is used. The style comes from parent,
    // which must therefore not be null.
    if (icon.isNull()) icon = parent->style()->standardIcon(fallback);
    l->setPixmap(icon.pixmap(size, size));
    return l;
}

QLabel* glyph(const QString& g, const QColor& c, QWidget* parent) {
    QLabel* l = text(g, parent);
    colour(l, c);
    return l;
}

// The old and the new name on one line of `width`, each cut in the middle
// when both do not fit: a short one keeps its length, the other takes the rest.
std::pair<QString, QString> fitNames(const QFontMetrics& oldFm, const QString& oldName, const QFontMetrics& newFm,
                                     const QString& newName, int width) {
    // A pixel more than the advance: text layout measures in fractions.
    const int o = oldFm.horizontalAdvance(oldName) + 1, n = newFm.horizontalAdvance(newName) + 1;
    if (o + n <= width) return {oldName, newName};
    // With width 300, names of 100 and 260 get 100 and 200; names of 280 and 80 get 220 and 80;
    // two of 200 get 150 each. Both cannot be under their half here, as they would have fitted
    // above. The new name's half is width - half, so an odd pixel goes to it and none is lost.
    const int half = width / 2;
    int oldWidth = half, newWidth = width - half;
    if (o < half) {
        oldWidth = o;
        newWidth = width - o;
    } else if (n < width - half) {
        newWidth = n;
        oldWidth = width - n;
    }
    return {oldFm.elidedText(oldName, Qt::ElideMiddle, oldWidth), newFm.elidedText(newName, Qt::ElideMiddle, newWidth)};
}

}  // namespace

AgentPopover::AgentPopover(WatchAgent& agent, QWidget* parent) : QWidget(parent), agent_(&agent) {
    setObjectName(QStringLiteral("agentPopover"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(7);
    auto* wand = glyph(QStringLiteral("✦"), kPurple, header);
    row->addWidget(wand);
    QLabel* title = text(Lq("后台盯梢"), header, "agentTitle");
    title->setFont(scaled(font(), 1.0, true));
    row->addWidget(title);
    row->addStretch(1);
    auto* toggle = new QCheckBox(header);
    toggle->setObjectName(QStringLiteral("agentSwitch"));
    toggle->setAccessibleName(Lq("后台盯梢"));
    switch_ = toggle;
    row->addWidget(toggle);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    content_ = new QStackedWidget(this);
    // The order of these three calls sets the page numbers 0, 1 and 2 that refresh passes to
    // setCurrentIndex.
    content_->addWidget(makeIntro());
    content_->addWidget(makeWatching());
    content_->addWidget(makeList());
    column->addWidget(content_);

    connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        // The agent is called only on a real change. refresh follows in either case, so the switch
        // ends up showing what the agent reports, even if it did not take the new value.
        if (agent_ && on != agent_->enabled()) agent_->setEnabled(on);
        refresh();
    });
    // Changes that start in the agent arrive here, as do those caused by accepting or ignoring a
    // row, whose handlers do not call refresh themselves.
    connect(&agent, &WatchAgent::pendingChanged, this, &AgentPopover::refresh);
    connect(&agent, &WatchAgent::watchingChanged, this, &AgentPopover::refresh);
    // Must come last: it uses the switch, the stack and the labels made above.
    refresh();
}

QWidget* AgentPopover::makeIntro() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("agentIntro"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(22, 22, 22, 22);
    col->setSpacing(11);
    col->addWidget(symbol("view-hidden", QStyle::SP_MessageBoxInformation, 30, page), 0, Qt::AlignHCenter);
    QLabel* lead = text(Lq("放着不用管，它在后台盯着"), page);
    lead->setFont(scaled(font(), 1.0, true));
    col->addWidget(lead, 0, Qt::AlignHCenter);
    QLabel* body = text(Lq("开启后，Brindlex 盯着 Downloads、Desktop——文件一落地就在本地读内容、备好命名方案，你回头一眼确认即可。"), page);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    body->setFont(scaled(font(), 0.9));
    secondary(body);
    col->addWidget(body);
    QLabel* promise = text(Lq("全本地 · 永不自动改名 · 永不删除"), page);
    promise->setFont(scaled(font(), 0.85));
    secondary(promise);
    col->addWidget(promise, 0, Qt::AlignHCenter);
    auto* on = new QPushButton(Lq("开启盯梢"), page);
    on->setObjectName(QStringLiteral("agentTurnOn"));
    on->setDefault(true);
    // Goes straight to the agent, not through the switch; refresh then moves the switch to match
    // and leaves this page.
    connect(on, &QPushButton::clicked, this, [this] {
        if (agent_) agent_->setEnabled(true);
        refresh();
    });
    col->addWidget(on, 0, Qt::AlignHCenter);
    return page;
}

QWidget* AgentPopover::makeWatching() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("agentWatching"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(8);
    QLabel* check = glyph(QStringLiteral("✔"), QColor(46, 160, 67), page);
    QFont big = check->font();
    // A fixed pixel size, so the mark does not grow with the user's font as the texts do.
    big.setPixelSize(26);
    check->setFont(big);
    col->addWidget(check, 0, Qt::AlignHCenter);
    col->addWidget(text(Lq("正盯着 Downloads · Desktop"), page), 0, Qt::AlignHCenter);
    QLabel* hint = text(Lq("有新文件落地、且能认出，建议就出现在这里。"), page);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFont(scaled(font(), 0.9));
    secondary(hint);
    col->addWidget(hint);
    // Starts empty; refresh fills it and shows it only when some folder is not being watched.
    unwatched_ = text(QString(), page, "agentUnwatched");
    unwatched_->setWordWrap(true);
    unwatched_->setAlignment(Qt::AlignHCenter);
    unwatched_->setFont(scaled(font(), 0.9));
    colour(unwatched_, QColor(200, 120, 0));
    col->addWidget(unwatched_);
    return page;
}

// Builds the frame of the list and leaves rows_ empty; refresh puts the cards in through
// rowsLayout_.
QWidget* AgentPopover::makeList() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("agentList"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* head = new QWidget(page);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(14, 8, 14, 8);
    count_ = text(QString(), head, "agentCount");
    count_->setFont(scaled(font(), 0.9));
    secondary(count_);
    row->addWidget(count_);
    row->addStretch(1);
    auto* all = new QPushButton(Lq("全部采用"), head);
    all->setObjectName(QStringLiteral("agentApplyAll"));
    connect(all, &QPushButton::clicked, this, [this] {
        if (!agent_) return;
        // A copy of the list, because apply can change the agent's own one, and refresh may
        // rebuild the rows, while the loop is still running.
        const QList<WatchAgent::Item> items = agent_->pending();  // the list at the press
        for (const WatchAgent::Item& item : items) agent_->apply(item);
    });
    row->addWidget(all);
    col->addWidget(head);

    scroll_ = new QScrollArea(page);
    scroll_->setObjectName(QStringLiteral("agentScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes rows_ follow the width of the view, so with the horizontal bar off the cards fit
    // themselves to the popover.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMaximumHeight(kListHeight);
    rows_ = new QWidget(scroll_);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(12, 0, 12, 12);
    rowsLayout_->setSpacing(8);
    scroll_->setWidget(rows_);
    col->addWidget(scroll_);
    return page;
}

// The agent must be alive and index within its pending list; refresh, which calls this, sees to
// both. The card is a fixed picture of the item, replaced and not updated when the list changes.
QWidget* AgentPopover::makeRow(int index) {
    const WatchAgent::Item item = agent_->pending().at(index);
    auto* card = new QFrame(rows_);
    card->setObjectName(QStringLiteral("agentRow"));
    card->setStyleSheet(QStringLiteral("QFrame#agentRow { background: rgba(128, 128, 128, 15); border-radius: 9px; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(6);
    const QFont caption = scaled(font(), 0.9);
    const QFont caption2 = scaled(font(), 0.85);

    auto* l1 = new QHBoxLayout;
    l1->setSpacing(5);
    QLabel* sparkle = glyph(QStringLiteral("✦"), kPurple, card);
    sparkle->setFont(caption2);
    l1->addWidget(sparkle);
    QLabel* recognized = text(QString(), card, "agentRecognized");
    recognized->setFont(caption);
    colour(recognized, kPurple);
    // The width left inside a card: 370 less the list's side margins (12 + 12) and the card's own
    // (10 + 10) is 326.
    const int inner = kWidth - 24 - 20;
    // A label does not shorten its text, so it is cut here to what remains beside the mark and the
    // gap of 5: with a mark 12 wide, 326 - 12 - 5 = 309. The tooltip keeps the full text.
    recognized->setText(QFontMetrics(caption).elidedText(item.recognized, Qt::ElideRight,
                                                         inner - QFontMetrics(caption2).horizontalAdvance(u'✦') - 5));
    recognized->setToolTip(item.recognized);
    l1->addWidget(recognized, 1);
    col->addLayout(l1);

    auto* l2 = new QHBoxLayout;
    l2->setSpacing(5);
    QFont struck = caption;
    struck.setStrikeOut(true);
    QFont semibold = caption;
    semibold.setWeight(QFont::DemiBold);
    QLabel* oldName = text(QString(), card, "agentOldName");
    oldName->setFont(struck);
    secondary(oldName);
    QLabel* arrow = glyph(QStringLiteral("→"), palette().color(QPalette::PlaceholderText), card);
    arrow->setFont(caption2);
    QLabel* newName = text(QString(), card, "agentNewName");
    newName->setFont(semibold);
    // Takes off the arrow and the gaps on both sides of it: with an arrow 14 wide, 326 - 14 - 10 =
    // 302 for the two names together.
    const int names = inner - QFontMetrics(caption2).horizontalAdvance(QStringLiteral("→")) - 2 * 5;
    // Measured with the very fonts the labels use; the semibold name is usually wider than the
    // same text in the caption font, so another font would give a wrong cut.
    const auto [o, n] = fitNames(QFontMetrics(struck), item.oldName, QFontMetrics(semibold), item.newName, names);
    oldName->setText(o);
    newName->setText(n);
    oldName->setToolTip(item.oldName);
    newName->setToolTip(item.newName);
    l2->addWidget(oldName);
    l2->addWidget(arrow);
    l2->addWidget(newName);
    l2->addStretch(1);
    col->addLayout(l2);

    if (item.lastError) {
        auto* l3 = new QHBoxLayout;
        l3->setSpacing(5);
        QLabel* warn = glyph(QStringLiteral("⚠"), QColor(215, 58, 73), card);
        warn->setFont(caption2);
        l3->addWidget(warn, 0, Qt::AlignTop);
        QLabel* error = text(*item.lastError, card, "agentError");
        error->setFont(caption2);
        error->setWordWrap(true);
        // Holds a long message to the height of two lines, so one failed item cannot fill the
        // list.
        error->setMaximumHeight(2 * QFontMetrics(caption2).lineSpacing());
        colour(error, QColor(215, 58, 73));
        l3->addWidget(error, 1);
        col->addLayout(l3);
    }

    auto* l4 = new QHBoxLayout;
    l4->setSpacing(8);
    l4->addStretch(1);
    auto* ignore = new QPushButton(Lq("忽略"), card);
    ignore->setObjectName(QStringLiteral("agentIgnore"));
    // After a failure the button offers a retry, but its handler is the same: it applies the item
    // again.
    auto* accept = new QPushButton(item.lastError ? Lq("重试") : Lq("采用"), card);
    accept->setObjectName(QStringLiteral("agentAccept"));
    accept->setDefault(true);
    // The handlers keep the id and not the index, since positions shift when other items leave the
    // list.
    const QUuid id = item.id;
    connect(ignore, &QPushButton::clicked, this, [this, id] {
        if (agent_) agent_->dismiss(id);
    });
    // Looks the item up at the click, so it is applied as the agent holds it then. If it has left
    // the list, nothing happens.
    connect(accept, &QPushButton::clicked, this, [this, id] {
        if (!agent_) return;
        for (const WatchAgent::Item& i : agent_->pending())
            if (i.id == id) {
                // apply gets its own copy, as i refers into a list that the call may change;
                // returning at once keeps the loop from going on over that list.
                agent_->apply(WatchAgent::Item(i));
                return;
            }
    });
    l4->addWidget(ignore);
    l4->addWidget(accept);
    col->addLayout(l4);
    return card;
}

// Can be called at any time and as often as needed: it works from the agent's present state and
// keeps none of its own. Once the agent is gone it leaves the display as it was.
void AgentPopover::refresh() {
    if (!agent_) return;
    const bool on = agent_->enabled();
    {
        // Without the blocker setChecked would emit toggled, whose handler calls refresh again
        // from within itself.
        const QSignalBlocker block(switch_);
        switch_->setChecked(on);
    }
    const QList<WatchAgent::Item>& pending = agent_->pending();
    if (!on) {
        content_->setCurrentIndex(0);
    } else if (pending.isEmpty()) {
        const std::size_t n = agent_->unwatchedFolders();
        unwatched_->setText(n ? Lq("有 %lld 个文件夹没能盯上（系统的监视数已用完）", static_cast<long long>(n)) : QString());
        // Hidden at zero, so that the empty label takes no room on the page.
        unwatched_->setVisible(n != 0);
        content_->setCurrentIndex(1);
    } else {
        count_->setText(Lq("%lld 个待确认", static_cast<long long>(pending.size())));
        // A row's button may be the one whose click got here: later.
        while (QLayoutItem* child = rowsLayout_->takeAt(0)) {
            // The stretch at the end of the layout has no widget, so for it just the layout item
            // is deleted.
            if (QWidget* w = child->widget()) {
                // Deletion waits for the event loop, so the old card is hidden now; otherwise it
                // would still show among the new ones.
                w->hide();
                w->deleteLater();
            }
            // takeAt gives up the layout's ownership of the item, and deleting the item does not
            // delete its widget.
            delete child;
        }
        for (int i = 0; i < pending.size(); ++i) rowsLayout_->addWidget(makeRow(i));
        // Takes up spare height, so a few cards stay together at the top.
        rowsLayout_->addStretch(1);
        content_->setCurrentIndex(2);
    }
    // The stack is as high as the page it shows.
    for (int i = 0; i < content_->count(); ++i)
        content_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                           i == content_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The list is as high as its cards up to the limit: cards of 200 give 200, cards of 900 give
    // 360 and scroll. rows_ is sized first so that the new cards are counted.
    if (scroll_ && content_->currentIndex() == 2) {
        rows_->adjustSize();
        scroll_->setFixedHeight(std::min(kListHeight, rows_->sizeHint().height()));
    }
    // Sizes go from the inside out: the list above, then the stack, then the popover around it.
    // Starting outside would use the old page's height.
    content_->adjustSize();
    adjustSize();
}

}  // namespace brindlex
