// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/emptystate/widgets/emptystateview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "fileops/widgets/sheetparts.h"
#include "fileops/records.h"
#include "navigation/widgets/dropsupport.h"
#include "onboarding/emptystate/widgets/folderviews.h"
#include "onboarding/onboardingdefaults.h"
#include "onboarding/samples/sampledocuments.h"
#include "onboarding/samples/samplefolder.h"
#include "platform/fs.h"
#include "windowparts/brainport.h"
#include "windowparts/icons.h"
#include "windowparts/namingtierheader.h"

namespace brindlex {

namespace {

// Shows the AI face of an empty folder and runs its cycle of reading, proposing and renaming.
// Paths from the drop zone, the sample button or a pending sample demo all go through
// startReading, whose callback stores the answer in items_. rebuild then makes the intro or the
// result rows, depending on whether items_ is empty. Code that replaces or clears items_ calls
// updateHold and then rebuild, so the pane hold is settled before the widgets change. updateFace
// separately decides between this face and the plain one.
const QColor kPurple(124, 58, 237);
const QColor kGreen(22, 140, 74);

QLabel* label(const QString& text, QWidget* parent, double scale = 1.0, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    // The scale is relative to the label's own font, so texts keep their proportions at another
    // base size: 10 points at 1.3 give 13.
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// Works on a copy of the widget's palette and changes only WindowText, the role a label draws its
// text with; the other roles stay as they were.
void setInk(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

QColor secondary(const QWidget* w, double alpha = 1.0) {
    QColor c = w->palette().color(QPalette::PlaceholderText);
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

bool brainReady(const BrowserState& state) {
    return BrainPort::shared().readiness(state.ollamaUp()).kind == BrainReadiness::Kind::ready;
}

// Only regular files that can be read are worth reading: a dropped folder,
// a dangling link or an unreadable file gives no row.
bool readableFile(const QByteArray& path) {
    struct stat st;
    // With flags 0 the stat follows links, so a link to a regular file passes and is judged by its
    // target.
    if (platform::fsSyscalls().fstatat(AT_FDCWD, path.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    // AT_EACCESS tests the effective user and group, the ones that opening the file would be
    // judged by.
    return platform::fsSyscalls().faccessat(AT_FDCWD, path.constData(), R_OK, AT_EACCESS) == 0;
}

// A rounded box filled with one colour (painted: a style sheet costs more
// than the rest of the view's first paint).
class RoundedBox : public QWidget {
public:
    RoundedBox(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor fill_;
    qreal radius_;
};

// Box and text share kGreen, the box at 10% opacity and the text at full strength, so the text
// stands out on its own tint.
QWidget* chip(const char* icon, QStyle::StandardPixmap fallback, const QString& text, QWidget* parent) {
    QColor fill = kGreen;
    fill.setAlphaF(0.10);
    auto* box = new RoundedBox(fill, 9, parent);
    box->setObjectName(QStringLiteral("chip"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(4);
    auto* glyph = new QLabel(box);
    glyph->setPixmap(themedIcon(icon, fallback).pixmap(11, 11));
    row->addWidget(glyph);
    auto* l = label(text, box, 0.85);
    setInk(l, kGreen);
    row->addWidget(l);
    return box;
}

}  // namespace

// ---- DemoDropZone ----

DemoDropZone::DemoDropZone(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    setFixedHeight(120);
    setAccessibleName(Lq("拖文件到这里"));
}

// hover_ is the highlight and also the record that dragEnterEvent found paths; dragMoveEvent goes
// by it instead of reading the mime data again. An unchanged value causes no repaint.
void DemoDropZone::setHover(bool hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    update();
}

void DemoDropZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel pen is centred on the outline, so one pixel of it lies outside the box; without
    // the inset the widget's edge would cut it off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Without hover the brush stays the painter's default, which fills nothing, and only the
    // dashed outline is drawn.
    if (hover_) {
        QColor fill = kPurple;
        fill.setAlphaF(0.05);
        p.setBrush(fill);
    }
    QPen pen(hover_ ? kPurple : secondary(this, 0.45), 2, Qt::CustomDashLine);
    pen.setDashPattern({3.5, 3.5});  // 7 points on, 7 off, in pen widths
    p.setPen(pen);
    p.drawRoundedRect(box, 14, 14);
    const QColor ink = hover_ ? kPurple : secondary(this);
    const QPixmap arrow = themedIcon("document-import", QStyle::SP_ArrowDown).pixmap(24, 24);
    const QString text = Lq("拖文件到这里");
    const int textHeight = fontMetrics().height();
    // Arrow (24), gap (6) and text line are centred as one block. At height 120 with a 17-pixel
    // line, top is (120 - 47) / 2 = 36 and the text starts at 36 + 30 = 66.
    const int top = (height() - (24 + 6 + textHeight)) / 2;
    p.drawPixmap((width() - 24) / 2, top, arrow);
    p.setPen(ink);
    p.drawText(QRect(0, top + 30, width(), textHeight), Qt::AlignCenter, text);
}

void DemoDropZone::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setHover(true);
    // The action is set and then confirmed with accept; acceptProposedAction would put back the
    // source's proposal, which may be a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DemoDropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (!hover_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DemoDropZone::dragLeaveEvent(QDragLeaveEvent*) { setHover(false); }

void DemoDropZone::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight has to be cleared here, ahead of the early
    // return as well.
    setHover(false);
    const QList<QByteArray> paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The files are read where they lie and never moved: the source keeps them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dropped(paths);
}

// ---- EmptyStateView ----

EmptyStateView::EmptyStateView(BrowserState& state, PaneState& pane, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), pane_(&pane), actions_(actions), folder_(pane.current()) {
    setObjectName(QStringLiteral("emptyState"));
    faces_ = new QStackedLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("aiFace"));
    scroll->setWidgetResizable(true);
    // Narrow panes wrap the texts and stack the chips instead of scrolling sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    aiFace_ = new QWidget(scroll);
    auto* outer = new QHBoxLayout(aiFace_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(aiFace_);
    // 540 pixels of content plus the 28-pixel margin on either side, 596 in all.
    column->setMaximumWidth(540 + 2 * 28);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(28, 28, 28, 28);
    content_->setSpacing(16);
    // Stretches of 1, 100 and 1 give the column about 98% of the width until it reaches its
    // maximum; what is left then goes equally to both sides and centres it.
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    scroll->setWidget(aiFace_);
    // Added first, so the AI face has index 0; updateFace adds the plain view later as index 1 and
    // selects by these numbers.
    faces_->addWidget(scroll);

    // Covers a demo folder named while the view is already on screen; showEvent covers one named
    // earlier.
    connect(&state, &BrowserState::sampleDemoDirChanged, this, [this] { startPendingSampleDemo(); });
    // The results header depends on whether the model is ready, so a change has to build the face
    // again. Ticks survive this because they are kept in items_, not in the check boxes.
    connect(&state, &BrowserState::ollamaUpChanged, this, [this] { rebuild(); });
    // folder_ is set at construction and does not follow the pane, which is what makes this
    // comparison show that the pane has moved on.
    connect(&pane, &PaneState::currentChanged, this, [this] {
        // Leaving the folder ends what the view held there.
        if (pane_ && pane_->current() != folder_) {
            tookOverDemo_ = false;
            updateHold();
        }
    });
    updateFace();
    rebuild();
}

PaneState* EmptyStateView::pane() const { return pane_.data(); }

void EmptyStateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor's call comes before the view is visible and so cannot report it; this one
    // can, and it also notices a first win seen since then.
    updateFace();
    startPendingSampleDemo();
}

void EmptyStateView::updateFace() {
    if (!state_) return;
    face_ = !isSampleFolder(folder_) && hasSeenFirstWin(state_->windowServices().boolDefault) ? Face::plain : Face::ai;
    // Made on first need and then kept, so repeated showings do not add a second plain view.
    if (face_ == Face::plain && !plain_ && pane_) {
        plain_ = new PlainEmptyFolderView(*state_, *pane_, actions_, this);
        faces_->addWidget(plain_);
    }
    faces_->setCurrentIndex(face_ == Face::ai ? 0 : 1);
    // reported_ limits each view to one attempt, and a hidden view does not use it up. Whether an
    // event is sent then depends on the answer of markEmptyStateShown.
    if (face_ == Face::ai && !reported_ && isVisible()) {
        reported_ = true;
        if (Telemetry::markEmptyStateShown("no_files")) Telemetry::send(Telemetry::Event::emptyStateShown("no_files"));
    }
}

void EmptyStateView::rebuild() {
    if (shown_) {
        content_->removeWidget(shown_);
        shown_->hide();
        // rebuild can run inside a signal from a child of shown_, such as the drop zone or the
        // apply button. The old widgets must outlive that call, so they are freed only once
        // control is back in the event loop.
        shown_->deleteLater();
    }
    // These point into the tree just given up. makeIntro sets the zone and the chips, makeResults
    // the button; whatever the new face lacks stays null, which fitChips and setAccepted test for.
    dropZone_ = nullptr;
    applyButton_ = nullptr;
    chips_ = nullptr;
    shown_ = items_.isEmpty() ? makeIntro() : makeResults();
    content_->addWidget(shown_);
    fitChips();
}

void EmptyStateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitChips();
}

void EmptyStateView::fitChips() {
    if (!chips_) return;
    // chipsWidth_ counts 8 pixels of spacing after each chip. Chips of 90, 70 and 80 make 264, and
    // with both margins and 8 spare pixels the row needs a width of 328; at 327 they stand in a
    // column.
    const bool row = width() >= chipsWidth_ + 2 * 28 + 8;
    chips_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void EmptyStateView::updateHold() {
    // Rows or a reading hold the pane only if they come from a demo taken over here; files the
    // user dropped do not.
    const bool hold = tookOverDemo_ && (working_ > 0 || !items_.isEmpty());
    const QByteArray value = hold ? folder_ : QByteArray();
    // A property never set reads as an empty array, so a view that has held nothing does not gain
    // the property, and an unchanged hold is not written again.
    if (property("keepsPaneFolder").toByteArray() != value) setProperty("keepsPaneFolder", value);
}

QWidget* EmptyStateView::makeIntro() {
    auto* intro = new QWidget(aiFace_);
    intro->setObjectName(QStringLiteral("intro"));
    auto* stack = new QVBoxLayout(intro);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    auto* wand = new QLabel(intro);
    wand->setAlignment(Qt::AlignCenter);
    wand->setPixmap(themedIcon("tools-wizard", QStyle::SP_FileDialogContentsView).pixmap(38, 38));
    stack->addWidget(wand);
    auto* title = label(Lq("把杂乱的文件拖进来"), intro, 1.3, true);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    stack->addWidget(title);
    auto* subtitle = label(Lq("Brindlex 读文件内容，起个一眼看懂的名字"), intro);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    setInk(subtitle, secondary(this));
    stack->addWidget(subtitle);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->setContentsMargins(0, 2, 0, 2);
    // The intro is made anew on each rebuild, so the sum has to start from zero or it would grow
    // every time.
    chipsWidth_ = 0;
    for (QWidget* c : {chip("changes-prevent", QStyle::SP_DialogApplyButton, Lq("纯本地不上云"), intro),
                       chip("edit-delete", QStyle::SP_TrashIcon, Lq("永不删除"), intro),
                       chip("edit-undo", QStyle::SP_ArrowBack, Lq("每步可撤销"), intro)}) {
        chips->addWidget(c, 0, Qt::AlignHCenter);
        chipsWidth_ += c->sizeHint().width() + 8;
    }
    chips->setAlignment(Qt::AlignHCenter);
    chips_ = chips;
    stack->addLayout(chips);
    dropZone_ = new DemoDropZone(intro);
    connect(dropZone_, &DemoDropZone::dropped, this, [this](const QList<QByteArray>& paths) { startReading(paths); });
    stack->addWidget(dropZone_);
    auto* sample = new QPushButton(themedIcon("starred", QStyle::SP_DialogHelpButton), Lq("没有顺手的文件？试试示例"), intro);
    sample->setObjectName(QStringLiteral("trySample"));
    sample->setFlat(true);
    connect(sample, &QPushButton::clicked, this, [this] { trySample(); });
    stack->addWidget(sample, 0, Qt::AlignHCenter);
    if (working_ > 0) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addStretch(1);
        auto* busy = new QProgressBar(intro);
        busy->setObjectName(QStringLiteral("reading"));
        // An empty range turns the bar into a busy indicator, as the length of a reading is not
        // known.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(40, 6);
        row->addWidget(busy);
        auto* text = label(Lq("AI 正在读…"), intro, 0.85);
        setInk(text, secondary(this));
        row->addWidget(text);
        row->addStretch(1);
        stack->addLayout(row);
    }
    stack->addStretch(1);
    return intro;
}

QWidget* EmptyStateView::makeResults() {
    auto* results = new QWidget(aiFace_);
    results->setObjectName(QStringLiteral("results"));
    auto* stack = new QVBoxLayout(results);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // Which naming made the rows: the local model, or the basic rules.
    const bool ready = state_ && brainReady(*state_);
    // ready is the state now, generatedWhileBasic_ the state when the last reading began. The
    // header gets both, since the model may have become ready in between.
    stack->addWidget(new NamingTierHeader(ready, Lq("AI 读了内容，建议这样命名"), false, generatedWhileBasic_, results));
    for (int i = 0; i < items_.size(); ++i) {
        const DemoItem& item = items_[i];
        auto* row = new RoundedBox(secondary(this, 0.06), 9, results);
        row->setObjectName(QStringLiteral("demoRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        line->setSpacing(10);
        auto* tick = new QCheckBox(row);
        // Set before the signal is connected, so that filling in the stored tick does not call
        // setAccepted.
        tick->setChecked(item.accept);
        tick->setAccessibleName(item.newName);
        // The row is known by its index, which holds while items_ stays the same list; replacing
        // or clearing it is followed by rebuild, which takes these check boxes away.
        connect(tick, &QCheckBox::toggled, this, [this, i](bool on) { setAccepted(i, on); });
        line->addWidget(tick);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        // Long texts are elided to the pane's width, never widening it.
        auto elided = [row](const QString& text, Qt::TextElideMode mode, double scale, bool bold) {
            auto* l = new ElidedLabel(mode, row);
            QFont f = l->font();
            f.setPointSizeF(f.pointSizeF() * scale);
            f.setBold(bold);
            l->setFont(f);
            l->setFullText(text);
            return l;
        };
        auto* recognized = elided(item.recognized, Qt::ElideRight, 0.85, false);
        setInk(recognized, kPurple);
        texts->addWidget(recognized);
        auto* names = new QHBoxLayout;
        names->setSpacing(6);
        auto* oldName = elided(item.oldName, Qt::ElideMiddle, 1.0, false);
        QFont struck = oldName->font();
        struck.setStrikeOut(true);
        oldName->setFont(struck);
        setInk(oldName, secondary(this));
        // Stretch 2 here against 3 for the new name favours the name the user has to judge.
        names->addWidget(oldName, 2);
        auto* arrow = new QLabel(row);
        arrow->setPixmap(themedIcon("go-next", QStyle::SP_ArrowRight).pixmap(10, 10));
        names->addWidget(arrow);
        auto* newName = elided(item.newName, Qt::ElideMiddle, 1.0, true);
        newName->setObjectName(QStringLiteral("newName"));
        names->addWidget(newName, 3);
        texts->addLayout(names);
        line->addLayout(texts, 1);
        stack->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    auto* again = new QPushButton(Lq("重来"), results);
    again->setObjectName(QStringLiteral("reset"));
    connect(again, &QPushButton::clicked, this, [this] { reset(); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    applyButton_ = new QPushButton(themedIcon("dialog-ok-apply", QStyle::SP_DialogApplyButton), Lq("应用（可撤销）"), results);
    applyButton_->setObjectName(QStringLiteral("apply"));
    applyButton_->setDefault(true);
    connect(applyButton_, &QPushButton::clicked, this, [this] { applyAccepted(); });
    buttons->addWidget(applyButton_);
    stack->addLayout(buttons);
    auto* caption = label(Lq("Brindlex 只改名、永不删除；改完按 Ctrl+Z 可一键撤销。"), results, 0.8);
    caption->setWordWrap(true);
    setInk(caption, secondary(this, 0.7));
    stack->addWidget(caption);
    stack->addStretch(1);
    setAccepted(-1, false);
    return results;
}

// A row outside the list changes no tick and only refreshes the apply button; makeResults passes
// -1 to set its first state. One ticked row is enough to enable it.
void EmptyStateView::setAccepted(int row, bool accept) {
    if (row >= 0 && row < items_.size()) items_[row].accept = accept;
    if (!applyButton_) return;
    bool any = false;
    for (const DemoItem& item : items_) any = any || item.accept;
    applyButton_->setEnabled(any);
}

void EmptyStateView::startReading(const QList<QByteArray>& paths) {
    if (paths.isEmpty() || !state_) return;
    // Unreadable paths are left out, but a list that ends up empty is still handed on: the user is
    // told about an empty answer in the callback, not here.
    QList<QByteArray> files;
    for (const QByteArray& p : paths)
        if (readableFile(p)) files.append(p);
    // A count and not a flag, because readings can overlap: when the first of two answers, it
    // drops from 2 to 1 and working() stays true.
    ++working_;
    generatedWhileBasic_ = !brainReady(*state_);
    updateHold();
    // Without rows this brings up the busy line of the intro. Rows already on show stay until the
    // answer replaces them.
    if (items_.isEmpty()) rebuild();
    // The answer may come after the view or the window state is gone, so the callback holds both
    // through QPointer and tests each before use.
    QPointer<EmptyStateView> self = this;
    QPointer<BrowserState> state = state_;
    prepareSampleDemo(*state_, files, [self, state](QList<DemoItem> answer) {
        // An empty answer is told even when the view has gone meanwhile.
        if (answer.isEmpty() && state) state->setStatus(Lq("这些文件没读出可命名的内容（可能是乱码/无文本）"));
        if (!self) return;
        --self->working_;
        // An answer replaces the rows and is not added to them, so of two overlapping readings the
        // last to answer is the one shown.
        self->items_ = std::move(answer);
        if (self->items_.isEmpty()) self->tookOverDemo_ = false;
        self->updateHold();
        self->rebuild();
    });
}

void EmptyStateView::trySample() {
    const SampleFolder made = makeSampleFolder();
    if (!made.ok()) {
        if (state_) state_->setStatus(Lq("无法创建示例文件夹：%@", posixMessage(made.err)));
        return;
    }
    // tookOverDemo_ is not set here: the documents lie in a new folder of their own, so the pane
    // needs no hold.
    startReading(writeSampleDocuments(made.folder));
}

void EmptyStateView::applyAccepted() {
    if (!state_) return;
    // Taken before items_ is cleared below. The first ticked row decides, even if others lie
    // elsewhere; with no row ticked the pane does not move.
    std::optional<QByteArray> folder;
    for (const DemoItem& item : items_)
        if (item.accept) {
            folder = parentPath(item.url);
            break;
        }
    applyDemoRenames(*state_, items_);
    items_.clear();
    tookOverDemo_ = false;
    updateHold();
    rebuild();
    // Navigation comes last, when the rows are gone and the hold is released, so the property no
    // longer names this folder as the pane moves.
    if (folder)
        if (PaneState* active = state_->activePane()) active->navigate(*folder, NavigateOptions{.pushHistory = true});
}

// Gives up the proposals without renaming. working_ is left alone, since each reading under way
// still takes its own one off when it answers.
void EmptyStateView::reset() {
    items_.clear();
    tookOverDemo_ = false;
    updateHold();
    rebuild();
}

void EmptyStateView::startPendingSampleDemo() {
    // A hidden view leaves the demo unclaimed; showEvent tries again when it appears.
    if (!state_ || !pane_ || !isVisible()) return;
    const std::optional<QByteArray> pending = state_->sampleDemoDir();
    if (!pending || standardizedFolder(*pending) != standardizedFolder(folder_)) return;
    // Cleared before the work starts, so a call that comes in through sampleDemoDirChanged finds
    // nothing pending and the demo runs once.
    state_->setSampleDemoDir(std::nullopt);
    // Has to be set before startReading, whose updateHold call turns it into the pane's hold.
    tookOverDemo_ = true;
    startReading(writeSampleDocuments(folder_));
}

}  // namespace brindlex
