// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/actionpane.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QProgressBar>
#include <QShowEvent>
#include <QHideEvent>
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
#include "windowparts/cachedscrollbar.h"
#include "windowparts/icons.h"
#include "windowparts/wrappedlabel.h"

namespace brindlex {

namespace {

using pane::card;
using pane::plainLabel;
using pane::secondary;
using pane::setInk;
using pane::symbolLabel;
using pane::tertiary;

// A file gives kind · size · day and a folder gives kind · day, since the size is left out for a
// folder. A modification time equal to kDistantPast stands for none, so no day is printed for it.
QString factsLine(const FileItem& item) {
    QString line = item.kind;
    if (!item.isDir) line += QStringLiteral(" · ") + formatSize(item.size);
    line += QStringLiteral(" · ");
    if (item.modified != kDistantPast)
        line += timestampFormatter().day(item.modified);
    return line;
}

// Gives the page of a scroll area that resizes its page the size the area
// would give it once it has caught up with the page's rows.
void fitPage(QScrollArea& scroll) {
    QWidget* page = scroll.widget();
    // Without a visible page whose height depends on its width there is nothing to compute here,
    // and the scroll area's own resizing is left to do the work.
    if (!page || !scroll.widgetResizable() || !page->isVisible() || !page->hasHeightForWidth()) return;
    const QSize view = scroll.viewport()->size();
    // The page takes the view's width and at least the view's height. In a view of 300 x 500, rows
    // that need 720 at width 300 give a page of 300 x 720 that scrolls, while rows that need 400
    // give 300 x 500 and the stretch at the bottom takes the rest.
    const QSize size(view.width(), std::max(view.height(), page->heightForWidth(view.width())));
    if (page->size() != size) page->resize(size);
}

}  // namespace

// The widgets of the view of one item. A card that appears with a model's
// answer (the document card, the proposal card) is made when what it shows
// changes; the rest is made once for the kind and then updated.
struct ActionPane::Single {
    // What the document card shows, and whose it is.
    struct Document {
        // The url is compared too, although the card does not print it: the card's buttons hold a
        // copy of the item, so two files with the same match and the same name still need a card
        // each.
        QByteArray url;
        QString name;
        ScenarioMatch match;
        std::optional<QString> composed;
        bool editing = false;
        bool warning = false;
        bool operator==(const Document&) const = default;
    };
    struct ProposalShown {
        QByteArray url;
        QString newName, reason;
        bool changed = false;
        bool operator==(const ProposalShown&) const = default;
    };

    // The page's layout. Updates switch it off while they change rows and on again before the page
    // is resized.
    QVBoxLayout* rows = nullptr;
    QLabel* thumb = nullptr;
    // The cache key of the icon drawn in thumb, so that files sharing one icon do not have it
    // rendered again.
    qint64 thumbKey = 0;
    QLabel* name = nullptr;
    QLabel* facts = nullptr;
    // What the facts line shows: kind, folder or not, size, modification.
    std::tuple<QString, bool, qint64, Date> factsOf{QString(), false, -1, Date()};
    QWidget* dots = nullptr;
    // The tags the dots were made for. It starts empty, as the row of dots does, so a first item
    // without tags costs nothing.
    QStringList dotTags;
    // The item of the last update, empty in a new view. A different url sends the scroll bar to
    // the top; an update of the same item leaves the position alone.
    std::optional<QByteArray> shownURL;
    // A file's.
    QWidget* setup = nullptr;
    ActionButton* setupStart = nullptr;
    QWidget* reading = nullptr;
    // The cards are deleted later from the event loop, so they are held by QPointer, which turns
    // null by itself. The optional beside each one remembers what its card was made from and is
    // compared before a new one is made.
    QPointer<QWidget> document;
    std::optional<Document> documentShown;
    QWidget* readiness = nullptr;
    QLabel* readinessText = nullptr;
    QWidget* namingText = nullptr;
    QPointer<QWidget> proposal;
    std::optional<ProposalShown> proposalShown;
    QPushButton* openWith = nullptr;
    // The whole list the open-with menu was last made from, including entries past the menu's
    // limit.
    QList<AppEntry> menuApps;
    // "整理这个文件" for a file, "进入并整理" for a folder.
    ActionButton* command = nullptr;
    // The tiles under "下一步", in reading order (see itemTiles).
    QList<ActionButton*> tiles;
    // The readiness and the commands' availability were asked for this view.
    bool checked = false;
};

namespace {

// A press on a card's button changes the model: the old view goes once
// that press has been handled.
void retire(QWidget* old) {
    // Hiding comes first because a layout gives no room to a hidden widget: the replacement can
    // take the place at once while the old one waits for its deletion.
    old->hide();
    old->deleteLater();
}

}  // namespace

// `actions` may be null. The view is then built all the same, with the buttons that need it
// disabled or doing nothing.
ActionPane::ActionPane(BrowserState& state, FileActions* actions, ActionPaneState::Options options, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions), model_(state, std::move(options)) {
    setObjectName(QStringLiteral("actionPane"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // The model's changes arrive through changed(), which defers the work. The brain and the
    // Ollama flag go through retell(), because they also make the last answers about the machine
    // out of date.
    connect(&model_, &ActionPaneState::changed, this, [this](ActionPaneState::Part part) { changed(part); });
    connect(&BrainPort::shared(), &BrainPort::changed, this, [this] { retell(); });
    connect(&state, &BrowserState::ollamaUpChanged, this, [this] { retell(); });
    // The pane is not visible yet, but refresh() puts off hidden work only when a view exists.
    // This first call therefore builds one, and content_ is set from here on.
    refresh();
}

// Defined here because Single is complete only in this file, and destroying the unique_ptr needs
// the complete type.
ActionPane::~ActionPane() = default;

void ActionPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // the window came back from its icon
    model_.setPaused(false);  // tells a change when the selection moved meanwhile
    // isVisible() is already true inside a show event, so refresh() does the work now instead of
    // marking the view stale again. A call still waiting in the event queue then finds its flags
    // cleared and does nothing.
    if (stale_ || queued_ || appsDue_ || lookupDue_) refresh();
}

// Moving through a folder with the pane off screen looks nothing up.
void ActionPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The model
    // keeps running then, which matches showEvent() returning early for the same case.
    if (!event->spontaneous()) model_.setPaused(true);
}

void ActionPane::retell() {
    // With the timer invalid, the next updateSingle() asks for readiness and availability again,
    // however recently it did so.
    checked_.invalidate();
    changed();
}

void ActionPane::changed(ActionPaneState::Part part) {
    // Read before the flags below are set: a flag that is already set means a call is on its way.
    // If the apps and the lookup are told in one turn, the first queues the call, the second just
    // sets its flag, and that one call handles both.
    const bool scheduled = queued_ || appsDue_ || lookupDue_;
    switch (part) {
    case ActionPaneState::Part::apps: appsDue_ = true; break;
    case ActionPaneState::Part::lookup: lookupDue_ = true; break;
    case ActionPaneState::Part::everything: queued_ = true; break;
    }
    if (scheduled) return;
    // A held key moves the selection several times in one turn: only the
    // last is drawn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The whole update goes first because it covers the parts and clears their flags too.
            // If an earlier refresh() or content() has already done the work, this ends in
            // refreshParts() with nothing due.
            if (queued_)
                refresh();
            else
                refreshParts();
        },
        Qt::QueuedConnection);
}

// Does the pending update now instead of waiting for the queued call. While the pane is hidden and
// has a view, refresh() just marks it stale, so the view returned is the one last drawn.
QWidget* ActionPane::content() {
    if (queued_)
        refresh();
    else
        refreshParts();
    return content_;
}

// The applications arriving, or the lookup ending, for the file shown
// change its open-with button or its cards and nothing else: the rest of
// the page is left as it is.
void ActionPane::refreshParts() {
    if (!appsDue_ && !lookupDue_) return;
    auto* scroll = qobject_cast<QScrollArea*>(content_.data());
    // Parts can be updated alone only in a file's view that is on screen. Everything else goes to
    // refresh(), which either updates the whole view or, for a hidden pane, marks it stale.
    if (kind_ != Kind::file || !single_ || !scroll || !isVisible()) {
        refresh();
        return;
    }
    // The flags are cleared before the updates run, so a change told during them queues a new call
    // instead of being wiped out afterwards.
    const bool apps = std::exchange(appsDue_, false), lookup = std::exchange(lookupDue_, false);
    // As in refresh(), the layout is held still while cards come and go, so that the rows are
    // placed once.
    single_->rows->setEnabled(false);
    if (lookup) updateLookup(item_);
    if (apps) updateOpenWith(item_);
    // Must come before fitPage(): a disabled layout ignores the page's resize, and the rows would
    // keep their old places.
    single_->rows->setEnabled(true);
    fitPage(*scroll);
}

void ActionPane::refresh() {
    // All three flags go, even when the work is put off below, because the whole update that
    // follows on show covers the parts. Clearing them first also lets a change told during this
    // update queue another call.
    queued_ = appsDue_ = lookupDue_ = false;
    // A pane not shown (another mode, the right pane hidden) is brought up
    // to date when it is shown again: moving through a folder does not pay
    // for it.
    if (content_ && !isVisible()) {
        // showEvent() sees this flag and calls refresh() again.
        stale_ = true;
        return;
    }
    stale_ = false;
    const ActionPaneState::Shown shown = model_.shown();
    const std::optional<FileItem> item =
        shown == ActionPaneState::Shown::single ? model_.singleItem() : std::nullopt;
    // The item is dereferenced only when the model shows neither hint nor batch, so singleItem()
    // must have a value whenever shown() is `single`.
    const Kind kind = shown == ActionPaneState::Shown::hint    ? Kind::hint
                      : shown == ActionPaneState::Shown::batch ? Kind::batch
                      : item->isDir                            ? Kind::folder
                                                               : Kind::file;
    auto* scroll = qobject_cast<QScrollArea*>(content_.data());
    // single_ is set for a file's or a folder's view and empty otherwise, so this path serves file
    // after file or folder after folder. One batch after another falls through and gets a new
    // page.
    if (kind == kind_ && single_ && scroll) {
        // The rows are placed once, at the page's new size: showing a row
        // would otherwise place them at once in the old size, squeezed, and
        // again when the scroll area has caught up, each a repaint.
        single_->rows->setEnabled(false);
        ++wholeUpdates_;
        updateSingle(*item);
        single_->rows->setEnabled(true);
        fitPage(*scroll);
        return;
    }
    // The hint has fixed texts, so one already on screen needs no update.
    if (kind == kind_ && kind == Kind::hint) return;
    kind_ = kind;
    // This frees the struct with its pointers, not the widgets, which belong to the page and are
    // retired with it. The tiles are dropped together with it so that no later update reaches
    // buttons of the old page.
    single_.reset();
    tiles_.clear();
    const auto makeScrolled = [&] {
        QWidget* page = nullptr;
        if (kind == Kind::batch) {
            page = makeBatch();
        } else {
            page = makeSingle(kind == Kind::folder);
            ++wholeUpdates_;
            // The page is filled before it goes into the scroll area, so it first appears with its
            // texts and with the right rows hidden.
            updateSingle(*item);
        }
        // The page is as wide as the view, whatever its rows ask: a name
        // with no space in it (a long file name, a proposed one) would make
        // it wider and cut every row at the right. Such a word is broken
        // across lines instead.
        page->setSizePolicy(QSizePolicy::Ignored, page->sizePolicy().verticalPolicy());
        // By default a layout gives its widget a minimum size taken from the rows, which would
        // bring the unwanted width back in spite of the ignored size policy.
        if (page->layout()) page->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        return page;
    };
    // One item (or selection) after another keeps the scroll area and
    // changes its content.
    if (scroll && kind != Kind::hint) {
        // setWidget() deletes the previous page at once, perhaps while one of its buttons is still
        // handling a press. Taking the page out first hands its ownership to retire(), which
        // waits.
        if (QWidget* old = scroll->takeWidget()) retire(old);
        scroll->setWidget(makeScrolled());
        scroll->verticalScrollBar()->setValue(0);
        return;
    }
    // Reached with a view in place only when the pane turns to or from the hint, since one
    // scrolled page follows another through the branch above.
    if (content_) {
        column_->removeWidget(content_);
        retire(content_);
    }
    QWidget* view = nullptr;
    if (kind == Kind::hint) {
        view = makeHint();
    } else {
        scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("actionPane.scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        CachedScrollBar::install(scroll, Qt::Vertical);
        content_ = scroll;  // the single view scrolls to its top through it
        scroll->setWidget(makeScrolled());
        view = scroll;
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
    // This stretch and the equal one at the end keep the hint in the middle of the pane's height.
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
    // makeHint() runs every time the pane turns to the hint from another view, so being called is
    // not enough to report it: the event goes out only when markEmptyStateShown() returns true.
    if (Telemetry::markEmptyStateShown("no_suggestion"))
        Telemetry::send(Telemetry::Event::emptyStateShown("no_suggestion"));
    return hint;
}

// makeSingle() uses this twice, once below the setup card for the lookup and once below the
// command for a naming in progress. Both start hidden and are shown from different model flags.
QWidget* ActionPane::makeReadingText(QWidget* parent) {
    auto* frame = card(parent, panePurple(), 0.08, 11, {12, 9, 12, 9}, 8, "actionPane.reading");
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* spinner = pane::busyBar(frame);
    spinner->setFixedSize(28, 6);
    row->addWidget(spinner);
    auto* text = plainLabel(Lq("AI 正在读这个文件…"), frame, 0.85);
    setInk(text, secondary(frame));
    row->addWidget(text, 1);
    // The cast relies on card() giving its frame a QVBoxLayout; the other card builders depend on
    // the same.
    static_cast<QVBoxLayout*>(frame->layout())->addLayout(row);
    return frame;
}

QWidget* ActionPane::makeSetupCard(QWidget* parent) {
    auto* frame = card(parent, panePurple(), 0.09, 12, {12, 12, 12, 12}, 10, "actionPane.setup");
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
    // makeSingle() finds the button by this name to keep its availability up to date, so the two
    // strings must stay equal.
    start->setObjectName(QStringLiteral("actionPane.setup.start"));
    // Enabled while there is a download to start (see updateSingle).
    connect(start, &ActionButton::clicked, this, [] {
        // startDownload is a callback that may be unset, hence the test before the call.
        if (BrainPort::shared().startDownload) BrainPort::shared().startDownload();
    });
    rows->addWidget(start);
    return frame;
}

// The card is a snapshot: it is not updated when the match or the name changes but replaced by
// updateLookup(). A new model value shown here must therefore also go into Single::Document, or
// the card would stay as it was.
QWidget* ActionPane::makeDocumentCard(const FileItem& item, const ScenarioMatch& match, QWidget* parent) {
    const QColor accent = match.sensitive ? panePink() : panePurple();
    auto* frame = card(parent, accent, 0.09, 12, {12, 12, 12, 12}, 9, "actionPane.document");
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
    // A badge that wrapped would make the whole row taller, so the short labels in this row stay
    // on one line.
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
    // Every value of Conf needs a case here: conf starts null and is used right after the switch.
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

    // The name decides which form the middle of the card takes. Without one there is none, and the
    // card can still end with the filing button.
    const std::optional<QString> name = model_.composedName(item);
    // The comparison is exact. For an item named "a.pdf", a composed "a.pdf" gives the line that
    // nothing needs renaming, while "A.pdf" or "b.pdf" is offered as a suggestion.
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
        auto* apply = new ActionButton("wand.and.stars", Lq("应用此命名"), accent, true, frame);
        apply->setObjectName(QStringLiteral("actionPane.document.apply"));
        // actions_ is tested while the card is made, so the press can dereference it. The item is
        // captured by value, which ties the press to the file the card describes even if the
        // selection has moved.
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
            // Three quarters of the button's own font size: 12 points become 9.
            f.setPointSizeF(f.pointSizeF() * 0.75);
            b->setFont(f);
            b->setCursor(Qt::PointingHandCursor);
            choices->addWidget(b);
            return b;
        };
        QPushButton* edit = textButton(Lq("修改后再用"), "actionPane.document.edit");
        QPushButton* skip = textButton(Lq("跳过"), "actionPane.document.skip");
        edit->setEnabled(actions_ != nullptr);
        // The card does not rearrange itself. Once editingSuggested() turns true, `editing`
        // differs in the next Document and updateLookup() replaces this card with the one holding
        // the field.
        connect(edit, &QPushButton::clicked, this, [this, item] { model_.beginEdit(item); });
        connect(skip, &QPushButton::clicked, this, [this] { model_.skip(); });
        choices->addStretch(1);
        rows->addLayout(choices);
    } else if (name) {
        auto* field = new QLineEdit(model_.suggestedEdit(), frame);
        field->setObjectName(QStringLiteral("actionPane.document.field"));
        // The typed text goes to the model as it changes, so a card made again, for instance when
        // the empty-name warning appears, starts with what was typed. The text is not part of
        // Document, so typing alone does not replace the card under the cursor.
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSuggestedEdit(text); });
        // Enter in the field and the apply button share this one handler, which tests actions_ at
        // the press because both are connected either way.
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

    // Filing does not depend on which naming form is shown above. It takes a match that is ready
    // for filing, a folder to name on the button, and a model that can file.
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

QWidget* ActionPane::makeProposalCard(const FileItem& item, const Proposal& proposal, QWidget* parent) {
    auto* frame = card(parent, panePurple(), 0.07, 11, {12, 12, 12, 12}, 8, "actionPane.proposal");
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());
    // An answer that changes nothing gets one line with its reason, or a stock sentence when the
    // reason is empty, and no button to apply.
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
    // `proposal` refers to the model's own value, which may be cleared or replaced before the
    // press, so the name is copied into the handler.
    const QString newName = proposal.newName;
    connect(apply, &ActionButton::clicked, this, [this, item, newName] {
        if (!actions_) return;
        platform::Defaults::standard().setBool("hasAcceptedRename", true);
        actions_->rename(state_, item, newName);
        // Comes after the rename. Without a proposal the next update retires this card together
        // with the button being pressed, which is why retire() defers the deletion.
        model_.clearProposal();
    });
    if (!actions_) apply->setEnabled(false);
    rows->addWidget(apply);
    return frame;
}

// Makes the widgets with empty texts and the optional rows hidden; updateSingle() must follow to
// fill them. The page has no parent until the scroll area takes it.
QWidget* ActionPane::makeSingle(bool isDir) {
    single_ = std::make_unique<Single>();
    Single& s = *single_;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("actionPane.single"));
    // Its rows hang from the top: when a card comes or goes the page grows
    // or shrinks at the bottom, and only the rows that moved are drawn again.
    page->setAttribute(Qt::WA_StaticContents);
    auto* rows = s.rows = new QVBoxLayout(page);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(14);

    s.thumb = new QLabel(page);
    s.thumb->setObjectName(QStringLiteral("actionPane.thumb"));
    // Fixed to the size the icon is drawn at, so the rows below stay where they are whatever the
    // icon's shape.
    s.thumb->setFixedHeight(132);
    s.thumb->setAlignment(Qt::AlignCenter);
    rows->addWidget(s.thumb);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    // The name and the facts change from file to file: in their boxes a
    // new text that measures the same redraws the label alone.
    s.name = plainLabel(QString(), page, 1.1, true);
    s.name->setObjectName(QStringLiteral("actionPane.name"));
    s.name->setAlignment(Qt::AlignCenter);
    nameBlock->addWidget(new LabelBox(s.name, page));
    s.facts = plainLabel(QString(), page, 0.85);
    s.facts->setObjectName(QStringLiteral("actionPane.facts"));
    s.facts->setAlignment(Qt::AlignCenter);
    setInk(s.facts, secondary(page));
    nameBlock->addWidget(new LabelBox(s.facts, page));
    s.dots = new QWidget(page);
    auto* dots = new QHBoxLayout(s.dots);
    dots->setContentsMargins(0, 0, 0, 0);
    dots->setSpacing(3);
    s.dots->setVisible(false);
    nameBlock->addWidget(s.dots);
    rows->addLayout(nameBlock);

    // For a folder these members stay null, as do the ones made in the file branch further down.
    // Code that uses them has to know that it is in a file's view, as updateSingle() and
    // refreshParts() do.
    if (!isDir) {
        s.setup = makeSetupCard(page);
        s.setupStart = s.setup->findChild<ActionButton*>(QStringLiteral("actionPane.setup.start"));
        s.setup->setVisible(false);
        rows->addWidget(s.setup);
        s.reading = makeReadingText(page);
        s.reading->setVisible(false);
        rows->addWidget(s.reading);
        s.readiness = new QWidget(page);
        auto* line = new QHBoxLayout(s.readiness);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(symbolLabel("checkmark.seal.fill", 12, s.readiness));
        s.readinessText = plainLabel(QString(), s.readiness, 0.75);
        s.readinessText->setObjectName(QStringLiteral("actionPane.readiness"));
        setInk(s.readinessText, secondary(page));
        line->addWidget(s.readinessText, 1);
        s.readiness->setVisible(false);
        rows->addWidget(s.readiness);
    }

    pane::addSection(rows, Lq("下一步"), page);

    const QColor accent = palette().color(QPalette::Highlight);
    if (isDir) {
        s.command = new ActionButton("wand.and.stars", Lq("进入并整理"), accent, true, page);
        s.command->setObjectName(QStringLiteral("actionPane.enterAndOrganize"));
        QPointer<BrowserState> state = &state_;
        connect(s.command, &ActionButton::clicked, this, [this, state] {
            // The window's state may be gone, have no pane, or have no organizer set, so all three
            // are tested at the press before the active pane is asked for.
            if (!state || state->paneSlots().isEmpty() || !state->organize) return;
            PaneState* pane = state->activePane();
            // item_ is read at the press and not captured: this button is kept from folder to
            // folder, and a captured folder would remain the first one shown.
            pane->navigate(item_.url, NavigateOptions{.pushHistory = true, .restoreMemory = false},
                           state->organizeAfterLoad(pane));
        });
        rows->addWidget(s.command);
        rows->addWidget(makeItemGrid(true, page));
    } else {
        s.command = new ActionButton("wand.and.stars", Lq("整理这个文件"), accent, true, page);
        s.command->setObjectName(QStringLiteral("actionPane.nameThisFile"));
        // As with a folder's command, the file is looked up at the press because the button
        // outlives the file it was made for.
        connect(s.command, &ActionButton::clicked, this, [this] { model_.nameThisFile(item_); });
        rows->addWidget(s.command);
        s.namingText = makeReadingText(page);
        s.namingText->setVisible(false);
        rows->addWidget(s.namingText);
        rows->addWidget(makeItemGrid(false, page));
        s.openWith = makeOpenWith(page);
        s.openWith->setVisible(false);
        rows->addWidget(s.openWith);
    }
    // Takes the height left over when the view is taller than the rows, so they stay packed at the
    // top.
    rows->addStretch(1);
    return page;
}

void ActionPane::updateSingle(const FileItem& item) {
    Single& s = *single_;
    // Set before anything else, because the kept buttons and menu entries act on item_ and not on
    // an item of their own.
    item_ = item;
    QWidget* page = s.thumb->parentWidget();
    const QIcon icon = state_.icon(item.url, item.isDir, false, false).value<QIcon>();
    // Files with the same icon skip the rendering. The second test covers a new label, whose
    // picture is still missing even if the key happens to match.
    if (icon.cacheKey() != s.thumbKey || s.thumb->pixmap().isNull()) {
        s.thumbKey = icon.cacheKey();
        s.thumb->setPixmap(icon.pixmap(132, 132));
    }
    s.name->setText(item.name);
    if (auto facts = std::tuple(item.kind, item.isDir, item.size, item.modified); facts != s.factsOf) {
        s.factsOf = std::move(facts);
        s.facts->setText(factsLine(item));
    }
    if (item.tags != s.dotTags) {
        s.dotTags = item.tags;
        auto* dots = static_cast<QHBoxLayout*>(s.dots->layout());
        // takeAt() hands over the layout item but not its widget, so both are deleted. The
        // stretches have no widget, and deleting null does nothing. Two tags leave four entries to
        // remove: a stretch, two dots, a stretch.
        while (QLayoutItem* old = dots->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        dots->addStretch(1);
        for (const QString& tag : item.tags) {
            auto* dot = new QLabel(s.dots);
            const QString color = tagColorName(tag);
            // A tag without a colour name still gets a dot, in the secondary text colour.
            dot->setPixmap(dotIcon(color.isEmpty() ? secondary(page) : QColor(color)).pixmap(8, 8));
            dot->setToolTip(tag);
            dots->addWidget(dot);
            // A child added to a parent already on screen starts hidden, so it is shown
            // explicitly.
            dot->show();
        }
        dots->addStretch(1);
        s.dots->setVisible(!item.tags.isEmpty());
    }

    // What the pane asks of the machine (the brain's readiness, whether a
    // command can run here) is asked again when it told a change, else at
    // most once a second: moving from file to file does not look for the
    // model file and the archive tools at every key.
    const bool recheck = !s.checked || !checked_.isValid() || checked_.elapsed() >= kRecheckMs;
    // 400 ms after the last asking, a move to the next file reuses readiness_; from 1000 ms on it
    // asks again. A new view asks in either case, because its buttons have not been told their
    // availability yet.
    if (recheck) {
        s.checked = true;
        checked_.start();
        readiness_ = BrainPort::shared().readiness(state_.ollamaUp());
    }
    if (item.isDir) {
        if (recheck) s.command->setAvailable(bool(state_.organize), contentNamingUnavailableReason());
    } else {
        const BrainReadiness& readiness = readiness_;
        if (recheck) s.setupStart->setAvailable(BrainPort::shared().canDownload(), BrainPort::unavailableReason());
        // The setup card and the readiness line answer to different kinds and cannot show
        // together; a kind that is neither ready nor notReady shows neither.
        s.setup->setVisible(readiness.kind == BrainReadiness::Kind::notReady);
        updateLookup(item);

        s.readiness->setVisible(readiness.kind == BrainReadiness::Kind::ready);
        if (readiness.kind == BrainReadiness::Kind::ready) s.readinessText->setText(readinessText(readiness));

        s.command->setLabel(model_.naming() ? Lq("AI 正在读…") : Lq("整理这个文件"));
        if (recheck)
            s.command->setAvailable(model_.canNameThisFile() && state_.scenarioStore, contentNamingUnavailableReason());
        s.namingText->setVisible(model_.naming());
        // Stays empty while a naming runs, and when the model's proposal was made for another url,
        // so an answer for the previous file does not appear under this one.
        std::optional<Single::ProposalShown> proposal;
        if (const std::optional<Proposal>& p = model_.proposal();
            !model_.naming() && p && model_.proposedURL() == item.url)
            proposal = Single::ProposalShown{item.url, p->newName, p->reason, p->changed};
        // The second test makes the card again when the values are equal but the widget itself is
        // gone.
        if (proposal != s.proposalShown || (proposal && !s.proposal)) {
            s.proposalShown = proposal;
            if (s.proposal) retire(s.proposal);
            if (proposal) {
                s.proposal = makeProposalCard(item, *model_.proposal(), page);
                // The place is counted from namingText because a retired card stays in the layout,
                // hidden, until it is deleted, and would shift a fixed index.
                s.rows->insertWidget(s.rows->indexOf(s.namingText) + 1, s.proposal);
                s.proposal->show();
            }
        }
        updateOpenWith(item);
    }
    updateItemTiles(item, recheck);

    // Another item starts at the top.
    if (s.shownURL != item.url) {
        s.shownURL = item.url;
        if (auto* scroll = qobject_cast<QScrollArea*>(content_.data())) scroll->verticalScrollBar()->setValue(0);
    }
}

// Called for a whole update and, from refreshParts(), when just the lookup changed, so it reads
// all it needs from the model and the item.
void ActionPane::updateLookup(const FileItem& item) {
    Single& s = *single_;
    QWidget* page = s.thumb->parentWidget();
    s.reading->setVisible(model_.readingShown());

    // The document card, made again only when what it shows changed.
    std::optional<Single::Document> document;
    const std::optional<ScenarioMatch>& match = model_.match();
    // While the model is thinking, or when the kind is unknown, there is no document, and a card
    // left from before is retired below.
    if (!model_.thinking() && match && match->kind != ScenarioKind::unknown)
        document = Single::Document{item.url,
                                    item.name,
                                    *match,
                                    model_.composedName(item),
                                    model_.editingSuggested(),
                                    model_.suggestedEditEmptyWarning()};
    if (document != s.documentShown || (document && !s.document)) {
        s.documentShown = document;
        if (s.document) retire(s.document);
        if (document) {
            s.document = makeDocumentCard(item, *match, page);
            // Placed right under the reading row, whose hidden or shown state does not change its
            // index.
            s.rows->insertWidget(s.rows->indexOf(s.reading) + 1, s.document);
            s.document->show();
            // The field exists only in the card's editing form, so the search by name may find
            // nothing. Focus is asked for here, after show(), as the card was not yet visible
            // while it was built.
            if (auto* field = s.document->findChild<QLineEdit*>(QStringLiteral("actionPane.document.field")))
                field->setFocus();
        }
    } else if (document && document->editing) {
        auto* field = s.document->findChild<QLineEdit*>(QStringLiteral("actionPane.document.field"));
        // The texts are compared first because setText() moves the cursor to the end and sends
        // textChanged back to the model, which would disturb typing.
        if (field && field->text() != model_.suggestedEdit()) field->setText(model_.suggestedEdit());
    }
    // The offer on screen is reported once while it stays there.
    if (document && document->composed && *document->composed != item.name && !document->editing)
        model_.offer(item);
}

// Shown once the applications that open the item came back; the menu is
// made again when they change. From one file to the next the button stays
// where it is, disabled with an empty menu, until the next file's list
// comes: the page below it does not move twice per file.
void ActionPane::updateOpenWith(const FileItem&) {
    Single& s = *single_;
    const QList<AppEntry>& apps = model_.apps();
    // For the first file the button is still hidden, so a pending list leaves it hidden. For the
    // next one it is already there and stays, disabled. isHidden() reads the button's own flag and
    // so also works while the page is not on screen, where isVisible() would be false.
    const bool waiting = apps.isEmpty() && model_.appsPending() && !s.openWith->isHidden();
    s.openWith->setVisible(!apps.isEmpty() || waiting);
    s.openWith->setEnabled(actions_ && !waiting);
    // While waiting, the list is empty and differs from the last one, so the old file's entries
    // are cleared at once. An equal list keeps the menu as it is.
    if (apps == s.menuApps) return;
    s.menuApps = apps;
    QMenu* menu = s.openWith->menu();
    // Deletes the old entries, which belong to the menu, along with their connections. The menu
    // itself must have been set on the button by makeOpenWith().
    menu->clear();
    FileActions* fa = actions_;
    // The menu stops at kMenuApplications entries even when the list is longer.
    for (qsizetype i = 0; i < apps.size() && i < ActionPaneState::kMenuApplications; ++i) {
        const AppEntry app = apps[i];
        QAction* entry = menu->addAction(app.name);
        entry->setData(app.id);
        // The application's id is fixed in the entry, but the file is read from item_ at the
        // press: when the next file has the same applications the menu is not made again, and a
        // captured url would open the earlier file.
        connect(entry, &QAction::triggered, s.openWith, [this, fa, id = app.id] {
            if (fa) fa->openWith({item_.url}, id);
        });
    }
}

}  // namespace brindlex
