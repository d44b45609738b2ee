// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/conflictsheet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "browser/pathutil.h"
#include "common/display.h"
#include "common/loctext.h"
#include "fileops/conflictrequest.h"
#include "fileops/widgets/sheetparts.h"

namespace brindlex {

namespace {

// Paths travel as raw bytes and are decoded only here, for display. Decoding can lose bytes that
// are not valid in the file-system encoding, so the result must not be turned back into a path.
QString shownName(const QByteArray& path) { return QFile::decodeName(lastComponent(path)); }
QString shownFolder(const QByteArray& path) { return QFile::decodeName(parentPath(path)); }

// A date worth showing: valid and after the first year of the calendar
// (file systems report 1 Jan 0001 or the epoch for "unknown" in places).
bool usableDate(const std::optional<QDateTime>& date) {
    // The optional is tested first, so an empty one is never dereferenced.
    return date && date->isValid() && date->date().year() > 1;
}

// A rule giving `selector` a background of the colour at `alpha`, then `rest`.
QString tinted(const char* selector, const QColor& c, double alpha, const char* rest) {
    // The selector limits which widgets the rule reaches. For example, "QFrame#conflictCard" with
    // black at 0.08 gives "QFrame#conflictCard { background: rgba(0,0,0,0.08); border-radius: 8px;
    // }".
    return QStringLiteral("%1 { background: rgba(%2,%3,%4,%5); %6 }")
        .arg(QLatin1String(selector))
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha)
        .arg(QLatin1String(rest));
}

}  // namespace

// A package on either side rules merging out, as does a file meeting a folder. refresh() takes
// both the visibility of the merge button and the wording of the explanation from this one answer,
// so the two agree.
bool offersMerge(const FileConflict& c) {
    return c.sourceIsDir && c.destinationIsDir && !c.sourceIsPackage && !c.destinationIsPackage;
}

QString conflictDateBadge(const FileConflict& c) {
    if (c.sourceDate && c.destinationDate && c.sourceDate->isValid() && c.destinationDate->isValid()) {
        // The difference is incoming minus existing, so a positive one means that the incoming
        // item is newer. Existing 12:00:00 and incoming 12:00:05 give +5000.
        const qint64 delta = c.destinationDate->msecsTo(*c.sourceDate);
        // The bound is the same in both directions and belongs to the "different" side: 1999 ms
        // falls through to the equal badge, 2000 ms does not.
        if (std::llabs(delta) >= 2000) return delta > 0 ? Lq("较新") : Lq("较旧");
    }
    return Lq("日期相同");
}

QString conflictItemDetails(bool isDir, std::int64_t size, const std::optional<QDateTime>& date) {
    // The folder test comes first, so the size passed for a folder is never looked at. A negative
    // size reads as zero bytes, like 0.
    const QString sizePart = isDir ? Lq("文件夹") : size < 1 ? Lq("零字节") : formatSize(size);
    if (!usableDate(date)) return sizePart;
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
    const QString text = timestampFormatter().string(when);
    // When the formatter returns nothing, the size stands alone instead of being followed by a
    // separator and an empty date.
    return text.isEmpty() ? sizePart : Lq("%@ · 修改于 %@", sizePart, text);
}

// Builds every widget once, including those that the first conflict may not need, and leaves the
// texts that depend on the conflict to refresh(). Moving on to the next conflict therefore changes
// only contents and visibility, never the layout's structure.
FileConflictSheet::FileConflictSheet(FileTaskSheets& sheets, std::shared_ptr<ConflictRequest> request, QWidget* parent,
                                     SheetIconLookup icons)
    : QDialog(parent), sheets_(&sheets), icons_lookup_(std::move(icons)), request_(std::move(request)) {
    QVBoxLayout* column = sheetColumn(this, 540, 16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(warningMark(26, this), 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(4);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    styleText(title_, TextStyle::headline);
    title_->setMaximumHeight(2 * title_->fontMetrics().lineSpacing());  // two lines at most
    auto* prompt = new QLabel(Lq("目标文件夹里已经有同名的项目，要怎么处理？"), this);
    prompt->setWordWrap(true);
    styleText(prompt, TextStyle::callout, TextTone::secondary);
    position_ = new QLabel(this);
    styleText(position_, TextStyle::caption, TextTone::tertiary);
    headings->addWidget(title_);
    headings->addWidget(prompt);
    headings->addWidget(position_);
    header->addLayout(headings, 1);
    column->addLayout(header);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    // Side 0 is the incoming item and side 1 the existing one. The same index is used for all the
    // per-side arrays and for the sides table in refresh(), so the order must match there.
    for (int side = 0; side < 2; ++side) {
        auto* card = new QFrame(this);
        // QLabel is itself a QFrame, so a style rule for plain QFrame would tint the labels inside
        // the card as well. The object name keeps the background on the card.
        card->setObjectName(QStringLiteral("conflictCard"));
        card->setStyleSheet(tinted("QFrame#conflictCard", palette().color(QPalette::WindowText), 0.08, "border-radius: 8px;"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        icons_[side] = new QLabel(card);
        icons_[side]->setFixedSize(32, 32);
        icons_[side]->setScaledContents(true);
        row->addWidget(icons_[side], 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* caption = new QHBoxLayout;
        caption->setSpacing(6);
        auto* label = new QLabel(side == 0 ? Lq("要放入的") : Lq("已有的"), card);
        styleText(label, TextStyle::caption, TextTone::secondary);
        caption->addWidget(label);
        // Only the incoming card carries the badge, because its wording compares the incoming item
        // with the existing one.
        if (side == 0) {
            badge_ = new QLabel(card);
            badge_->setObjectName(QStringLiteral("dateBadge"));
            styleText(badge_, TextStyle::caption2);
            QFont f = badge_->font();
            f.setWeight(QFont::DemiBold);
            badge_->setFont(f);
            badge_->setStyleSheet(tinted("QLabel", palette().color(QPalette::Highlight), 0.15, "border-radius: 4px; padding: 1px 5px;"));
            caption->addWidget(badge_);
        }
        caption->addStretch(1);
        text->addLayout(caption);
        auto* name = new ElidedLabel(Qt::ElideMiddle, card);
        styleText(name, TextStyle::callout);
        // The arrays hold plain QLabel pointers, but refresh() casts the entries of names_ and
        // folders_ back to ElidedLabel without a check. Nothing but an ElidedLabel may be stored
        // in either.
        names_[side] = name;
        details_[side] = new QLabel(card);
        styleText(details_[side], TextStyle::caption, TextTone::secondary);
        auto* folder = new ElidedLabel(Qt::ElideLeft, card);
        styleText(folder, TextStyle::caption2, TextTone::tertiary);
        folders_[side] = folder;
        text->addWidget(names_[side]);
        text->addWidget(details_[side]);
        text->addWidget(folders_[side]);
        row->addLayout(text, 1);
        cards_[side] = card;
        cards->addWidget(card);
    }
    column->addLayout(cards);

    explanation_ = new QLabel(this);
    explanation_->setWordWrap(true);
    styleText(explanation_, TextStyle::caption, TextTone::secondary);
    column->addWidget(explanation_);

    applyAll_ = new QCheckBox(this);
    column->addWidget(applyAll_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    stop_ = new QPushButton(Lq("停止"), this);
    stop_->setToolTip(Lq("整次操作都不做"));
    replace_ = new QPushButton(Lq("替换"), this);
    merge_ = new QPushButton(Lq("合并"), this);
    skip_ = new QPushButton(Lq("跳过"), this);
    keepBoth_ = new QPushButton(Lq("保留两者"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and then take over the
    // Enter key when they have the focus. With this off, Enter keeps going to the keep-both button
    // and cannot replace or stop by accident.
    for (QPushButton* b : {stop_, replace_, merge_, skip_}) b->setAutoDefault(false);
    keepBoth_->setAutoDefault(true);
    keepBoth_->setDefault(true);
    buttons->addWidget(stop_);
    buttons->addStretch(1);
    for (QPushButton* b : {replace_, merge_, skip_, keepBoth_}) buttons->addWidget(b);
    column->addLayout(buttons);

    connect(stop_, &QPushButton::clicked, this, &FileConflictSheet::stopRequest);
    connect(replace_, &QPushButton::clicked, this, [this] { answer(ConflictChoice::replace); });
    connect(merge_, &QPushButton::clicked, this, [this] { answer(ConflictChoice::merge); });
    connect(skip_, &QPushButton::clicked, this, [this] { answer(ConflictChoice::skip); });
    connect(keepBoth_, &QPushButton::clicked, this, [this] { answer(ConflictChoice::keepBoth); });
    // The request is shared and may outlive the sheet. With this sheet as the receiver, Qt drops
    // the connection when the sheet is destroyed.
    if (request_) connect(request_.get(), &ConflictRequest::indexChanged, this, &FileConflictSheet::refresh);
    // This must come last, since refresh() uses the label, card and button pointers set above.
    refresh();
}

// Covers a sheet that is deleted without passing through done(), for instance together with its
// parent window. After done() the call has no effect.
FileConflictSheet::~FileConflictSheet() { leave(); }

bool FileConflictSheet::applyToAll() const { return applyAll_->isChecked(); }

// Returns null without a request or conflicts. The emptiness check is also needed for the clamp,
// whose upper bound would otherwise be -1, below its lower one. An index past the end gives the
// last conflict: with three conflicts, index 3 gives entry 2.
const FileConflict* FileConflictSheet::current() const {
    if (!request_ || request_->conflicts().empty()) return nullptr;
    const int count = static_cast<int>(request_->conflicts().size());
    return &request_->conflicts()[static_cast<std::size_t>(std::clamp(request_->index(), 0, count - 1))];
}

void FileConflictSheet::refresh() {
    const FileConflict* c = current();
    const int count = request_ ? static_cast<int>(request_->conflicts().size()) : 0;
    // Held to the last entry as in current(), so that the position shown belongs to the conflict
    // shown.
    const int index = request_ ? std::min(request_->index(), std::max(count - 1, 0)) : 0;
    if (!c) {
        title_->clear();
        // The casts give the list one element type, since the members have different ones.
        for (QWidget* w : {static_cast<QWidget*>(position_), cards_[0], cards_[1], static_cast<QWidget*>(explanation_),
                           static_cast<QWidget*>(applyAll_), static_cast<QWidget*>(merge_)})
            w->setVisible(false);
        return;
    }
    title_->setText(Lq("「%@」已存在", shownName(c->destination)));
    // The position is worth showing only from two conflicts on. The index counts from zero and the
    // text from one, so index 0 of 3 reads as the first of three.
    position_->setVisible(count >= 2);
    position_->setText(Lq("第 %lld 个，共 %lld 个冲突", static_cast<long long>(index + 1), static_cast<long long>(count)));

    // Holds references into the conflict, not copies, so it is usable only while c is valid, here
    // within this call.
    struct Side {
        const QByteArray& path;
        bool isDir;
        bool isPackage;
        std::int64_t size;
        const std::optional<QDateTime>& date;
    };
    const Side sides[2] = {{c->source, c->sourceIsDir, c->sourceIsPackage, c->sourceSize, c->sourceDate},
                           {c->destination, c->destinationIsDir, c->destinationIsPackage, c->destinationSize,
                            c->destinationDate}};
    for (int i = 0; i < 2; ++i) {
        const Side& s = sides[i];
        QIcon icon;
        // The lookup is optional, and calling an empty std::function throws, hence the test.
        if (icons_lookup_) {
            const QVariant v = icons_lookup_(s.path, s.isDir, s.isPackage);
            if (v.canConvert<QIcon>()) icon = v.value<QIcon>();
        }
        // Reached without a lookup, when its variant holds no icon, and when the icon it holds is
        // null.
        if (icon.isNull()) icon = style()->standardIcon(s.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
        // The icon is asked for at the screen's pixel ratio, so it stays sharp in its 32-point
        // square: 64 pixels at a ratio of 2.
        icons_[i]->setPixmap(icon.pixmap(QSize(32, 32), devicePixelRatioF()));
        static_cast<ElidedLabel*>(names_[i])->setFullText(shownName(s.path));
        details_[i]->setText(conflictItemDetails(s.isDir, s.size, s.date));
        static_cast<ElidedLabel*>(folders_[i])->setFullText(shownFolder(s.path));
    }
    badge_->setText(conflictDateBadge(*c));

    const bool merge = offersMerge(*c);
    // Both texts say what replacing does to an existing folder, so they are shown only when the
    // destination is one.
    explanation_->setVisible(c->destinationIsDir);
    explanation_->setText(merge ? Lq("替换会把原有的文件夹整个移到废纸篓；合并会把两边的内容放在一起，同名文件保留两者。")
                                : Lq("替换会把原有的文件夹整个移到废纸篓。"));
    // The conflicts still to come after this one: 5 in all at index 1 leave 3. At the last
    // conflict the result is 0 and the switch is hidden.
    const int after = count - index - 1;
    applyAll_->setVisible(after > 0);
    applyAll_->setText(Lq("应用到全部（还有 %lld 个冲突）", static_cast<long long>(after)));
    merge_->setVisible(merge);
    // Rows may have appeared or gone and titles wrapped differently. The width is fixed, so in
    // effect this fits the height.
    adjustSize();
}

// When choose() returns false the sheet stays open, and indexChanged brings the next conflict
// through refresh(). When it returns true the request is taken out of the window's sheets, which
// closes this sheet. The comparison keeps a different request, set in the meantime, from being
// cleared.
void FileConflictSheet::answer(ConflictChoice choice) {
    if (!request_) return;
    if (request_->choose(choice, applyToAll()) && sheets_ && sheets_->conflictRequest() == request_)
        sheets_->setConflictRequest(nullptr);
}

void FileConflictSheet::stopRequest() {
    if (!request_) return;
    request_->stop();
    // The host may already have put another request in place of this one, and closing the old
    // sheet then leads here. The comparison leaves the new request alone.
    if (sheets_ && sheets_->conflictRequest() == request_) sheets_->setConflictRequest(nullptr);
}

// Reached from both done() and the destructor. It does not ask whether an answer was given: a
// sheet closed after its last answer calls stop() too, so that answer stands only as long as
// stop() leaves a finished request as it is.
void FileConflictSheet::leave() {
    if (left_ || !request_) return;
    // Set before stopping, because clearing the request can make the host close this sheet, which
    // would lead back here.
    left_ = true;
    stopRequest();
}

void FileConflictSheet::done(int result) {
    // The base class goes first: it hides the sheet and emits finished, on which the host lets go
    // of the dialog. Only then does leave() clear the request, so the host no longer tries to
    // close a sheet that is already closing.
    QDialog::done(result);
    leave();
}

void FileConflictSheet::showEvent(QShowEvent* event) {
    if (request_) request_->presented = true;
    QDialog::showEvent(event);
}

void FileConflictSheet::keyPressEvent(QKeyEvent* event) {
    // QDialog would take Escape as a rejection, and done() would then stop the whole operation.
    // Here it answers only the current conflict, through the skip button, so the apply-to-all
    // switch counts as with a mouse click.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        skip_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace brindlex
