// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/actionpane.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "aiactions/widgets/actionbutton.h"
#include "aiactions/widgets/panelabels.h"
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

using pane::card;
using pane::plainLabel;
using pane::secondary;
using pane::setInk;
using pane::symbolLabel;
using pane::tertiary;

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

void ActionPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuild();
}

void ActionPane::rebuild() {
    // A pane not shown (another mode, the right pane hidden) is made when it
    // is shown again: moving through a folder does not pay for it.
    if (content_ && !isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    // A press on a card's button changes the model: the old view goes once
    // that press has been handled.
    const auto retire = [](QWidget* old) {
        old->hide();
        old->deleteLater();
    };
    const ActionPaneState::Shown shown = model_.shown();
    const auto makeScrolled = [&] {
        return shown == ActionPaneState::Shown::single ? makeSingle(*model_.singleItem()) : makeBatch();
    };
    // One item (or selection) after another keeps the scroll area and
    // changes its content.
    if (auto* scroll = qobject_cast<QScrollArea*>(content_.data());
        scroll && shown != ActionPaneState::Shown::hint) {
        if (QWidget* old = scroll->takeWidget()) retire(old);
        scroll->setWidget(makeScrolled());
        scroll->verticalScrollBar()->setValue(0);
        return;
    }
    if (content_) {
        column_->removeWidget(content_);
        retire(content_);
    }
    QWidget* view = nullptr;
    switch (shown) {
        case ActionPaneState::Shown::hint: view = makeHint(); break;
        case ActionPaneState::Shown::single:
        case ActionPaneState::Shown::batch: {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(QStringLiteral("actionPane.scroll"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(makeScrolled());
            view = scroll;
            break;
        }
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

QWidget* ActionPane::makeDocumentCard(const FileItem& item, const ScenarioMatch& match) {
    const QColor accent = match.sensitive ? panePink() : panePurple();
    auto* frame = card(this, accent, 0.09, 12, {12, 12, 12, 12}, 9, "actionPane.document");
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(symbolLabel("doc.text.magnifyingglass", 12, frame));
    auto* read = plainLabel(Lq("读到"), frame, 0.75);
    QColor faded = accent;
    faded.setAlphaF(0.8);
    setInk(read, faded);
    heading->addWidget(read, 1);
    rows->addLayout(heading);

    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(6);
    kindRow->addWidget(symbolLabel(symbol(match.kind), 16, frame), 0, Qt::AlignTop);
    auto* recognized = plainLabel(QString::fromStdString(match.recognized), frame, 0.95, true);
    recognized->setObjectName(QStringLiteral("actionPane.document.recognized"));
    kindRow->addWidget(recognized, 1);
    rows->addLayout(kindRow);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    auto* pill = plainLabel(QString::fromStdString(title(match.kind)), frame, 0.75);
    pill->setWordWrap(false);
    QColor pillFace = accent;
    pillFace.setAlphaF(0.15);
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,0.15); border-radius: 8px; "
                                       "padding: 2px 6px; }")
                            .arg(accent.name())
                            .arg(pillFace.red())
                            .arg(pillFace.green())
                            .arg(pillFace.blue()));
    badges->addWidget(pill);
    QLabel* conf = nullptr;
    switch (match.conf) {
        case ScenarioMatch::Conf::high: conf = plainLabel(Lq("高把握"), frame, 0.75); setInk(conf, paneGreen()); break;
        case ScenarioMatch::Conf::medium: conf = plainLabel(Lq("中把握"), frame, 0.75); setInk(conf, paneOrange()); break;
        case ScenarioMatch::Conf::low: conf = plainLabel(Lq("低把握"), frame, 0.75); setInk(conf, secondary(frame)); break;
    }
    conf->setWordWrap(false);
    badges->addWidget(conf);
    if (match.sensitive) {
        badges->addWidget(symbolLabel("lock.fill", 10, frame));
        auto* local = plainLabel(Lq("仅本地·未上传"), frame, 0.75);
        local->setObjectName(QStringLiteral("actionPane.document.localOnly"));
        local->setWordWrap(false);
        setInk(local, paneGreen());
        badges->addWidget(local);
    }
    badges->addStretch(1);
    rows->addLayout(badges);

    if (!match.note.empty()) {
        auto* note = plainLabel(QString::fromStdString(match.note), frame, 0.85);
        setInk(note, secondary(frame));
        rows->addWidget(note);
    }

    const std::optional<QString> name = model_.composedName(item);
    if (name && *name == item.name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbolLabel("checkmark.circle.fill", 14, frame));
        auto* same = plainLabel(Lq("已是这个名字"), frame);
        same->setObjectName(QStringLiteral("actionPane.document.sameName"));
        setInk(same, paneGreen());
        row->addWidget(same, 1);
        rows->addLayout(row);
    } else if (name && !model_.editingSuggested()) {
        auto* suggested = plainLabel(Lq("建议命名：%@", *name), frame, 0.85);
        suggested->setObjectName(QStringLiteral("actionPane.document.suggested"));
        suggested->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(suggested);
        model_.offer(item);
        auto* apply = new ActionButton("wand.and.stars", Lq("应用此命名"), accent, true, frame);
        apply->setObjectName(QStringLiteral("actionPane.document.apply"));
        if (actions_)
            connect(apply, &ActionButton::clicked, this, [this, item] { model_.accept(item, *actions_); });
        else
            apply->setEnabled(false);
        rows->addWidget(apply);
        auto* choices = new QHBoxLayout;
        choices->setSpacing(14);
        choices->addStretch(1);
        auto textButton = [&](const QString& label, const char* objectName) {
            auto* b = new QPushButton(label, frame);
            b->setObjectName(QString::fromLatin1(objectName));
            b->setFlat(true);
            QFont f = b->font();
            f.setPointSizeF(f.pointSizeF() * 0.75);
            b->setFont(f);
            b->setCursor(Qt::PointingHandCursor);
            choices->addWidget(b);
            return b;
        };
        QPushButton* edit = textButton(Lq("修改后再用"), "actionPane.document.edit");
        QPushButton* skip = textButton(Lq("跳过"), "actionPane.document.skip");
        edit->setEnabled(actions_ != nullptr);
        connect(edit, &QPushButton::clicked, this, [this, item] { model_.beginEdit(item); });
        connect(skip, &QPushButton::clicked, this, [this] { model_.skip(); });
        choices->addStretch(1);
        rows->addLayout(choices);
    } else if (name) {
        auto* field = new QLineEdit(model_.suggestedEdit(), frame);
        field->setObjectName(QStringLiteral("actionPane.document.field"));
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSuggestedEdit(text); });
        auto applyEdit = [this, item] {
            if (actions_) model_.applyEdit(item, *actions_);
        };
        connect(field, &QLineEdit::returnPressed, this, applyEdit);
        rows->addWidget(field);
        if (model_.suggestedEditEmptyWarning()) {
            auto* warning = plainLabel(Lq("名字不能为空"), frame, 0.75);
            warning->setObjectName(QStringLiteral("actionPane.document.emptyWarning"));
            setInk(warning, secondary(frame));
            rows->addWidget(warning);
        }
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(Lq("取消"), frame);
        cancel->setObjectName(QStringLiteral("actionPane.document.cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelEdit(); });
        auto* ok = new QPushButton(Lq("应用"), frame);
        ok->setObjectName(QStringLiteral("actionPane.document.applyEdit"));
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, applyEdit);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        buttons->addStretch(1);
        rows->addLayout(buttons);
        field->setFocus();
    }

    if (match.filingReady && match.folderHint && model_.canFile()) {
        const QString folder = QString::fromStdString(*match.folderHint);
        auto* filing = new ActionButton("folder.badge.gearshape",
                                        name ? Lq("改名并归入「%@」", folder) : Lq("归入「%@」", folder), accent, true,
                                        frame);
        filing->setObjectName(QStringLiteral("actionPane.document.file"));
        connect(filing, &ActionButton::clicked, this, [this, item] { model_.file(item); });
        rows->addWidget(filing);
    }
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
        if (model_.thinking())
            rows->addWidget(makeReadingText());
        else if (model_.match() && model_.match()->kind != ScenarioKind::unknown)
            rows->addWidget(makeDocumentCard(item, *model_.match()));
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

    pane::addSection(rows, Lq("下一步"), page);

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
        rows->addWidget(makeItemGrid(item));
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
        rows->addWidget(makeItemGrid(item));
        if (!model_.apps().isEmpty()) rows->addWidget(makeOpenWith(item));
    }
    rows->addStretch(1);
    return page;
}

}  // namespace brindlex
