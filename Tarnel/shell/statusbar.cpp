// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/statusbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

#include "browser/foldersizeservice.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/sizesummary.h"
#include "common/display.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "windowactions/fileactions.h"
#include "shell/windowrules.h"
#include "windowparts/brainport.h"
#include "windowparts/icons.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {

// The narrowest an elided caption gets: a character or two and the ellipsis.
constexpr int kLeastCaption = 40;

QFont captionFont(const QWidget* w, double scale = 0.9) {
    QFont f = w->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    return f;
}

// A one-line label that gives way to its neighbours, shortening its text
// with an ellipsis (the whole text in its tooltip).
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {kLeastCaption, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter), shown);
    }
};

QLabel* caption(QWidget* parent, const QString& name, QPalette::ColorRole role, bool elided = false) {
    QLabel* label = elided ? new ElidedLabel(parent) : new QLabel(parent);
    label->setObjectName(name);
    label->setFont(captionFont(label));
    label->setForegroundRole(role);
    return label;
}

}  // namespace

// ---- ModelStatusView ----

ModelStatusView::ModelStatusView(BrowserState& state, QWidget* parent) : QWidget(parent), state_(&state) {
    setObjectName(QStringLiteral("modelStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    preparing_ = new QWidget(this);
    auto* prepRow = new QHBoxLayout(preparing_);
    prepRow->setContentsMargins(0, 0, 0, 0);
    prepRow->setSpacing(5);
    auto* spinner = new QProgressBar(preparing_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    prepText_ = caption(preparing_, QStringLiteral("preparingText"), QPalette::PlaceholderText);
    prepText_->setText(Lq("准备中"));
    prepText_->setFont(captionFont(prepText_, 0.85));
    preparing_->setToolTip(prepText_->text());
    prepRow->addWidget(spinner);
    prepRow->addWidget(prepText_);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setIconSize(QSize(7, 7));
    button_->setFont(captionFont(button_, 0.85));
    row->addWidget(preparing_);
    row->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!state_) return;
        BrainPort& brain = BrainPort::shared();
        if (brain.readiness(state_->ollamaUp()).kind == BrainReadiness::Kind::ready)
            state_->refreshOllama();
        else if (brain.canDownload())
            brain.startDownload();
    });
    connect(&state, &BrowserState::ollamaUpChanged, this, [this] { refresh(); });
    connect(&BrainPort::shared(), &BrainPort::changed, this, [this] { refresh(); });
    refresh();
}

void ModelStatusView::refresh() {
    if (!state_) return;
    BrainPort& brain = BrainPort::shared();
    const BrainReadiness r = brain.readiness(state_->ollamaUp());
    const bool preparing = r.kind == BrainReadiness::Kind::preparing;
    preparing_->setVisible(preparing);
    button_->setVisible(!preparing);
    if (preparing) return;
    QColor color;
    QString title, help;
    bool enabled = true;
    switch (r.kind) {
        case BrainReadiness::Kind::failed:
            color = Qt::red;
            title = Lq("准备失败，重试");
            help = Lq("本地大脑准备失败，点击重试");
            enabled = brain.canDownload();
            break;
        case BrainReadiness::Kind::notReady:
            color = QColor(255, 149, 0);
            title = Lq("准备本地大脑");
            help = Lq("点击下载并准备本地大脑，AI 命名绝不上传文件内容");
            enabled = brain.canDownload();
            break;
        default:
            color = QColor(52, 199, 89);
            title = Lq("本地大脑就绪");
            help = Lq("读文件内容、本地起名，绝不上传（点击重检 Ollama）");
            break;
    }
    // A new icon relayouts the bar: only when the dot's colour changes.
    if (color != dotColor_) {
        dotColor_ = color;
        button_->setIcon(dotIcon(color));
    }
    button_->setText(title);
    button_->setEnabled(enabled);
    QString tip = enabled ? help : help + QStringLiteral("\n") + BrainPort::unavailableReason();
    if (compact_) tip = title + QStringLiteral("\n") + tip;
    if (button_->toolTip() != tip) button_->setToolTip(tip);
}

void ModelStatusView::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    button_->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    prepText_->setVisible(!compact);
    refresh();
}

int ModelStatusView::titleWidth() const {
    if (!preparing_->isHidden()) return preparing_->layout()->spacing() + prepText_->sizeHint().width();
    // A tool button puts its text four pixels after the icon, a space's
    // width padded on either side.
    const QFontMetrics fm(button_->font());
    return 4 + fm.size(Qt::TextShowMnemonic, button_->text()).width() + 2 * fm.horizontalAdvance(QLatin1Char(' '));
}

// ---- StatusBar ----

StatusBar::StatusBar(BrowserState& state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), actions_(actions) {
    setObjectName(QStringLiteral("statusBar"));
    auto* row = new QHBoxLayout(this);
    row_ = row;
    row->setSpacing(12);
    row->setContentsMargins(11, 5, 11, 5);
    message_ = caption(this, QStringLiteral("message"), QPalette::WindowText, true);
    message_->setTextFormat(Qt::PlainText);
    row->addWidget(message_);
    row->addWidget(WindowParts::shared().make(WindowPart::taskIndicator, {&state, nullptr, 0, actions, this}));
    tagChip_ = new QToolButton(this);
    tagChip_->setObjectName(QStringLiteral("tagChip"));
    tagChip_->setAutoRaise(true);
    tagChip_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tagChip_->setIcon(clearMarkIcon());
    tagChip_->setLayoutDirection(Qt::RightToLeft);  // the mark after the text
    tagChip_->setFont(captionFont(tagChip_));
    tagChip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(tagChip_);
    row->addStretch(1);
    undo_ = new QToolButton(this);
    undo_->setObjectName(QStringLiteral("undo"));
    undo_->setAutoRaise(true);
    undo_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    undo_->setIcon(themedIcon("edit-undo", QStyle::SP_ArrowBack));
    undo_->setFont(captionFont(undo_));
    undo_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(undo_);
    model_ = new ModelStatusView(state, this);
    row->addWidget(model_);
    selection_ = caption(this, QStringLiteral("selectionSummary"), QPalette::PlaceholderText, true);
    row->addWidget(selection_);
    freeSpace_ = caption(this, QStringLiteral("freeSpace"), QPalette::PlaceholderText, true);
    row->addWidget(freeSpace_);
    row->addWidget(WindowParts::shared().make(WindowPart::agentButton, {&state, nullptr, 0, actions, this}));
    QWidget* sheets = WindowParts::shared().make(WindowPart::taskSheetHost, {&state, nullptr, 0, actions, this});
    sheets->setFixedSize(0, 0);
    row->addWidget(sheets);
    freeSpaceRefresh_ = new FreeSpaceRefresh(state);

    connect(tagChip_, &QToolButton::clicked, this, [this] {
        if (state_) state_->setTagFilter(std::nullopt);
    });
    connect(undo_, &QToolButton::clicked, this, [this] { undoClicked(); });
    for (auto signal : {&BrowserState::statusChanged, &BrowserState::tagFilterChanged, &BrowserState::scanningChanged})
        connect(&state, signal, this, [this] { refresh(); });
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&state, signal, this, [this] { bindPane(); });
    // A folder measured meanwhile changes the selection's total and its note on uncounted folders.
    connect(&FolderSizeService::shared(), &FolderSizeService::revisionChanged, this, [this] { refreshSelection(); });
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, [this] { refreshUndo(); });
    poll_.start();
    bindPane();
}

StatusBar::~StatusBar() { delete freeSpaceRefresh_; }

void StatusBar::bindPane() {
    for (auto& c : paneLinks_) disconnect(c);
    paneLinks_.clear();
    if (state_ && !state_->paneSlots().isEmpty()) {
        PaneState* pane = state_->activePane();
        for (auto signal : {&PaneState::itemsChanged, &PaneState::freeSpaceChanged})
            paneLinks_.append(connect(pane, signal, this, [this] { refresh(); }));
        // Every key in a list moves the selection: only its summary is read
        // again, not the model's files on disk, the undo journal or the
        // organize counts.
        paneLinks_.append(connect(pane, &PaneState::selectionChanged, this, [this] { refreshSelection(); }));
    }
    refresh();
}

void StatusBar::refresh() {
    if (!state_) return;
    BrowserState& s = *state_;
    message_->setText(statusMessage(s));
    message_->setToolTip(message_->text());
    const std::optional<QString>& tag = s.tagFilter();
    tagChip_->setVisible(tag.has_value());
    if (tag) tagChip_->setText(Lq("标签:%@", localizedTagName(*tag)));
    refreshUndo();
    refreshSelection();
    PaneState* pane = s.paneSlots().isEmpty() ? nullptr : s.activePane();
    const QString free = pane ? pane->freeSpace() : QString();
    freeSpace_->setVisible(!free.isEmpty());
    freeSpace_->setText(free);
    freeSpace_->setToolTip(free);
    model_->refresh();
}

void StatusBar::refreshSelection() {
    if (!state_) return;
    BrowserState& s = *state_;
    PaneState* pane = s.paneSlots().isEmpty() ? nullptr : s.activePane();
    const long long selected = pane ? pane->selectedCount() : 0;
    selection_->setVisible(selected > 0);
    if (selected > 0) {
        const BrowserState::SizeTotals totals = s.selectionSizeTotals();
        const QString text = selectionSummaryText(selected, totals.bytes, totals.uncountedFolders);
        if (text != selection_->text()) {
            selection_->setText(text);
            selection_->setToolTip(text);
        }
    }
}

bool StatusBar::event(QEvent* event) {
    // Texts and shown items change the row's hints; fit before it is laid out.
    if (event->type() == QEvent::LayoutRequest) fitRow();
    return QWidget::event(event);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRow();
}

void StatusBar::fitRow() {
    // The message is what a user must read: what does not fit gives way to
    // it in this order: the model status's title, then the selection
    // summary and the free space (the longer first, down to a few
    // characters each, their whole texts in their tooltips), and only then
    // the message, elided at its end with the whole text as its tooltip.
    // The buttons keep their whole width. Done with maximum widths, so that
    // the bar's minimum (and with it the window's) stays small.
    if (!freeSpace_) return;  // still being built
    int others = row_->contentsMargins().left() + row_->contentsMargins().right();
    int shown = 0;
    for (int i = 0; i < row_->count(); ++i) {
        QLayoutItem* item = row_->itemAt(i);
        if (item->isEmpty()) continue;
        ++shown;
        QWidget* w = item->widget();
        if (w != message_ && w != selection_ && w != freeSpace_) others += item->sizeHint().width();
    }
    others += row_->spacing() * std::max(0, shown - 1);
    const auto hintOf = [](QLabel* label) { return label->isVisibleTo(label->parentWidget()) ? label->sizeHint().width() : 0; };
    const int message = message_->text().isEmpty() ? 0 : message_->sizeHint().width();
    int selection = hintOf(selection_), free = hintOf(freeSpace_);
    // The room with the model status at full width.
    const int title = model_->isVisibleTo(this) ? model_->titleWidth() : 0;
    int room = width() - others - (model_->isCompact() ? title : 0);
    // Back to the title only with some slack, so that the two never take turns.
    const bool compact = room < message + selection + free + (model_->isCompact() ? 8 : 0);
    model_->setCompact(compact);
    if (compact) room += title;
    int messageMax = QWIDGETSIZE_MAX;
    if (room < message + selection + free) {
        const int least = (selection ? kLeastCaption : 0) + (free ? kLeastCaption : 0);
        const int spare = room - message;
        if (spare >= least) {
            // The summaries give way, the longer first; the message stays whole.
            int& longer = selection >= free ? selection : free;
            int& shorter = selection >= free ? free : selection;
            shorter = std::min(shorter, std::max(shorter ? kLeastCaption : 0, spare / 2));
            longer = std::min(longer, spare - shorter);
        } else {
            selection = std::min(selection, kLeastCaption);
            free = std::min(free, kLeastCaption);
            messageMax = std::max(kLeastCaption, room - selection - free);
        }
    }
    message_->setMaximumWidth(messageMax);
    selection_->setMaximumWidth(selection ? selection : QWIDGETSIZE_MAX);
    freeSpace_->setMaximumWidth(free ? free : QWIDGETSIZE_MAX);
}

void StatusBar::refreshUndo() {
    const QString name = actions_ && actions_->available(FileCommand::undo) ? actions_->undoableName() : QString();
    undo_->setVisible(!name.isEmpty());
    if (!name.isEmpty()) undo_->setText(Lq("撤销%@", name));
}

void StatusBar::undoClicked() {
    if (!state_ || !actions_) return;
    // The journal may have changed since the button was shown.
    if (!actions_->available(FileCommand::undo) || actions_->undoableName().isEmpty()) {
        refresh();
        return;
    }
    state_->setStatus(Lq("正在撤销…"));
    Telemetry::send(Telemetry::Event::undo("file"));
    actions_->undo(*state_);
    refresh();
}

}  // namespace brindlex
