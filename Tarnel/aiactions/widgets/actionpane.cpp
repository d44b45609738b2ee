// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/actionpane.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "aiactions/widgets/actionbutton.h"
#include "ai/readiness.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "windowactions/fileactions.h"
#include "windowparts/brainport.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent, double scale = 1.0, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

void setInk(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QColor secondary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.62);
    return c;
}
QColor tertiary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.38);
    return c;
}

// A card: its rows on the tint at `alpha` behind a rounded face.
QFrame* card(QWidget* parent, const QColor& tint, double alpha, int radius, QMargins margins, int spacing,
             const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    QColor face = tint;
    face.setAlphaF(alpha);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border-radius: %6px; }")
                             .arg(frame->objectName())
                             .arg(face.red())
                             .arg(face.green())
                             .arg(face.blue())
                             .arg(face.alphaF(), 0, 'f', 3)
                             .arg(radius));
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(margins);
    rows->setSpacing(spacing);
    return frame;
}

QLabel* symbolLabel(std::string_view symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(paneSymbol(symbol).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QString factsLine(const FileItem& item) {
    QString line = item.kind;
    if (!item.isDir) line += QStringLiteral(" · ") + formatSize(item.size);
    line += QStringLiteral(" · ");
    if (item.modified != kDistantPast) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(item.modified.time_since_epoch()).count();
        line += QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return line;
}

}  // namespace

ActionPane::ActionPane(BrowserState& state, FileActions* actions, ActionPaneState::Options options, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions), model_(state, std::move(options)) {
    setObjectName(QStringLiteral("actionPane"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &ActionPaneState::changed, this, &ActionPane::rebuild);
    connect(&BrainPort::shared(), &BrainPort::changed, this, &ActionPane::rebuild);
    connect(&state, &BrowserState::ollamaUpChanged, this, &ActionPane::rebuild);
    rebuild();
}

void ActionPane::rebuild() {
    // A press on a card's button changes the model: the old view goes once
    // that press has been handled.
    if (content_) {
        content_->hide();
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    QWidget* view = nullptr;
    switch (model_.shown()) {
        case ActionPaneState::Shown::hint: view = makeHint(); break;
        case ActionPaneState::Shown::single: {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(QStringLiteral("actionPane.scroll"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(makeSingle(*model_.singleItem()));
            view = scroll;
            break;
        }
        case ActionPaneState::Shown::batch:
            // The batch section is not built: the pane stays empty.
            view = new QWidget(this);
            break;
    }
    content_ = view;
    column_->addWidget(view, 1);
}

QWidget* ActionPane::makeHint() {
    auto* hint = new QWidget(this);
    hint->setObjectName(QStringLiteral("actionPane.hint"));
    auto* rows = new QVBoxLayout(hint);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(10);
    rows->addStretch(1);
    auto* symbol = symbolLabel("hand.tap", 32, hint);
    rows->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* line = plainLabel(Lq("选中文件，下一步动作就在这里"), hint);
    line->setAlignment(Qt::AlignCenter);
    setInk(line, secondary(hint));
    rows->addWidget(line);
    auto* caption = plainLabel(Lq("不用再去翻右键菜单"), hint, 0.85);
    caption->setAlignment(Qt::AlignCenter);
    setInk(caption, tertiary(hint));
    rows->addWidget(caption);
    rows->addStretch(1);
    if (Telemetry::markEmptyStateShown("no_suggestion"))
        Telemetry::send(Telemetry::Event::emptyStateShown("no_suggestion"));
    return hint;
}

QWidget* ActionPane::makeReadingText() {
    auto* frame = card(this, panePurple(), 0.08, 11, {12, 9, 12, 9}, 8, "actionPane.reading");
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* spinner = new QProgressBar(frame);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    row->addWidget(spinner);
    auto* text = plainLabel(Lq("AI 正在读这个文件…"), frame, 0.85);
    setInk(text, secondary(frame));
    row->addWidget(text, 1);
    static_cast<QVBoxLayout*>(frame->layout())->addLayout(row);
    return frame;
}

QWidget* ActionPane::makeSetupCard() {
    auto* frame = card(this, panePurple(), 0.09, 12, {12, 12, 12, 12}, 10, "actionPane.setup");
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(symbolLabel("brain", 16, frame));
    head->addWidget(plainLabel(Lq("准备本地大脑"), frame, 0.95, true), 1);
    rows->addLayout(head);
    auto* body = plainLabel(
        Lq("Brindlex 用一个纯本地小模型读懂文件内容、自动起名。一次性准备，全程本地、绝不上传。"), frame, 0.85);
    setInk(body, secondary(frame));
    rows->addWidget(body);
    auto* start = new ActionButton("arrow.down.circle", Lq("准备本地大脑"), panePurple(), true, frame);
    start->setObjectName(QStringLiteral("actionPane.setup.start"));
    if (BrainPort::shared().canDownload()) {
        connect(start, &ActionButton::clicked, this, [] {
            if (BrainPort::shared().startDownload) BrainPort::shared().startDownload();
        });
    } else {
        start->setEnabled(false);
        start->setToolTip(BrainPort::unavailableReason());
    }
    rows->addWidget(start);
    return frame;
}

QWidget* ActionPane::makeProposalCard(const FileItem& item, const Proposal& proposal) {
    auto* frame = card(this, panePurple(), 0.07, 11, {12, 12, 12, 12}, 8, "actionPane.proposal");
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());
    if (!proposal.changed) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbolLabel("info.circle", 14, frame), 0, Qt::AlignTop);
        auto* reason = plainLabel(proposal.reason.isEmpty() ? Lq("没读出可命名的内容，已保留原名") : proposal.reason,
                                  frame, 0.85);
        setInk(reason, secondary(frame));
        row->addWidget(reason, 1);
        rows->addLayout(row);
        return frame;
    }
    auto* title = plainLabel(Lq("建议命名"), frame, 0.8, true);
    setInk(title, panePurple());
    rows->addWidget(title);
    auto* name = plainLabel(proposal.newName, frame, 0.95, true);
    name->setObjectName(QStringLiteral("actionPane.proposal.name"));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(name);
    auto* apply = new ActionButton("checkmark.circle.fill", Lq("应用此命名"), panePurple(), true, frame);
    apply->setObjectName(QStringLiteral("actionPane.proposal.apply"));
    const QString newName = proposal.newName;
    connect(apply, &ActionButton::clicked, this, [this, item, newName] {
        if (!actions_) return;
        platform::Defaults::standard().setBool("hasAcceptedRename", true);
        actions_->rename(state_, item, newName);
        model_.clearProposal();
    });
    if (!actions_) apply->setEnabled(false);
    rows->addWidget(apply);
    return frame;
}

QWidget* ActionPane::makeSingle(const FileItem& item) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("actionPane.single"));
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(14);

    auto* thumb = new QLabel(page);
    thumb->setObjectName(QStringLiteral("actionPane.thumb"));
    thumb->setFixedHeight(132);
    thumb->setAlignment(Qt::AlignCenter);
    const QIcon icon = state_.icon(item.url, item.isDir, false, false).value<QIcon>();
    thumb->setPixmap(icon.pixmap(132, 132));
    rows->addWidget(thumb);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    auto* name = plainLabel(item.name, page, 1.1, true);
    name->setObjectName(QStringLiteral("actionPane.name"));
    name->setAlignment(Qt::AlignCenter);
    nameBlock->addWidget(name);
    auto* facts = plainLabel(factsLine(item), page, 0.85);
    facts->setObjectName(QStringLiteral("actionPane.facts"));
    facts->setAlignment(Qt::AlignCenter);
    setInk(facts, secondary(page));
    nameBlock->addWidget(facts);
    if (!item.tags.isEmpty()) {
        auto* dots = new QHBoxLayout;
        dots->setSpacing(3);
        dots->addStretch(1);
        for (const QString& tag : item.tags) {
            auto* dot = new QLabel(page);
            const QString color = tagColorName(tag);
            dot->setPixmap(dotIcon(color.isEmpty() ? secondary(page) : QColor(color)).pixmap(8, 8));
            dot->setToolTip(tag);
            dots->addWidget(dot);
        }
        dots->addStretch(1);
        nameBlock->addLayout(dots);
    }
    rows->addLayout(nameBlock);

    if (!item.isDir) {
        const BrainReadiness readiness = BrainPort::shared().readiness(state_.ollamaUp());
        if (readiness.kind == BrainReadiness::Kind::notReady) rows->addWidget(makeSetupCard());
        if (model_.thinking()) rows->addWidget(makeReadingText());
        if (readiness.kind == BrainReadiness::Kind::ready) {
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            line->addWidget(symbolLabel("checkmark.seal.fill", 12, page));
            auto* text = plainLabel(readinessText(readiness), page, 0.75);
            text->setObjectName(QStringLiteral("actionPane.readiness"));
            setInk(text, secondary(page));
            line->addWidget(text, 1);
            rows->addLayout(line);
        }
    }

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    rows->addWidget(divider);
    auto* next = plainLabel(Lq("下一步"), page, 0.95);
    setInk(next, secondary(page));
    rows->addWidget(next);

    const QColor accent = palette().color(QPalette::Highlight);
    if (item.isDir) {
        auto* enter = new ActionButton("wand.and.stars", Lq("进入并整理"), accent, true, page);
        enter->setObjectName(QStringLiteral("actionPane.enterAndOrganize"));
        if (state_.organize) {
            QPointer<BrowserState> state = &state_;
            const QByteArray url = item.url;
            connect(enter, &ActionButton::clicked, this, [state, url] {
                if (!state || state->paneSlots().isEmpty()) return;
                PaneState* pane = state->activePane();
                pane->navigate(url, NavigateOptions{.pushHistory = true, .restoreMemory = false}, state->organizeAfterLoad(pane));
            });
        } else {
            enter->setEnabled(false);
            enter->setToolTip(contentNamingUnavailableReason());
        }
        rows->addWidget(enter);
    } else {
        auto* nameIt = new ActionButton("wand.and.stars", model_.naming() ? Lq("AI 正在读…") : Lq("整理这个文件"),
                                        accent, true, page);
        nameIt->setObjectName(QStringLiteral("actionPane.nameThisFile"));
        if (model_.canNameThisFile() && state_.scenarioStore) {
            connect(nameIt, &ActionButton::clicked, this, [this, item] { model_.nameThisFile(item); });
        } else {
            nameIt->setEnabled(false);
            nameIt->setToolTip(contentNamingUnavailableReason());
        }
        rows->addWidget(nameIt);
        const std::optional<Proposal>& proposal = model_.proposal();
        if (model_.naming())
            rows->addWidget(makeReadingText());
        else if (proposal && model_.proposedURL() == item.url)
            rows->addWidget(makeProposalCard(item, *proposal));
    }
    rows->addStretch(1);
    return page;
}

}  // namespace brindlex
