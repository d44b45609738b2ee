// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/selectiondetails.h"

#include <functional>

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "browser/iconkeys.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"

namespace brindlex {

namespace {
// Turns the active pane's state into an icon, a title and lines of facts. follow attaches to the
// pane that is active now and ends in refresh, which the pane's own signals also call; refresh
// reads everything anew and rewrites the labels. The icon is the exception: it is compared by key
// and made only when that differs. `state_` is a reference, so the BrowserState has to outlive
// this widget.
QString fact(const char* label, const QString& value) { return Lq("%@：%@", Lq(label), value); }

// The icon of an item: its cache key (one per kind of item, or the path) and
// how to make it.
struct IconOf {
    QString key;
    std::function<QIcon()> make;
};

IconOf iconOf(const QByteArray& path, bool isFolder, bool isLink) {
    QString key = iconCacheKey(path, isFolder, false, isLink, false);
    // The lambda holds copies, since it runs after this call has returned, and not at all when the
    // key is already shown.
    return {key, [key, path, isFolder] { return makeIcon(key, path, isFolder); }};
}
}  // namespace

SelectionDetails::SelectionDetails(BrowserState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("selectionDetails"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignHCenter);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    facts_ = new QLabel(this);
    facts_->setWordWrap(true);
    // Names and paths may hold characters such as < or &, which are then shown as they are.
    facts_->setTextFormat(Qt::PlainText);
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addWidget(facts_);
    layout->addStretch(1);
    connect(&state_, &BrowserState::activeIndexChanged, this, &SelectionDetails::follow);
    connect(&state_, &BrowserState::slotsChanged, this, &SelectionDetails::follow);
    follow();
}

void SelectionDetails::follow() {
    // activePane() is asked only when there is a slot for it to name.
    PaneState* pane = state_.paneSlots().isEmpty() ? nullptr : state_.activePane();
    if (pane != pane_) {
        // Without this the pane left behind would still trigger refreshes, and coming back to it
        // would connect it twice.
        for (const auto& c : std::as_const(paneConnections_)) disconnect(c);
        paneConnections_.clear();
        pane_ = pane;
        if (pane) {
            paneConnections_ << connect(pane, &PaneState::selectionChanged, this, &SelectionDetails::refresh);
            paneConnections_ << connect(pane, &PaneState::itemsChanged, this, &SelectionDetails::refresh);
            paneConnections_ << connect(pane, &PaneState::currentChanged, this, &SelectionDetails::refresh);
        }
    }
    refresh();
}

void SelectionDetails::refresh() {
    QStringList facts;
    QString title;
    IconOf icon;
    if (!pane_) {
        // The icon label is emptied, so its key goes too; otherwise the next pane with the same
        // icon would show none.
        shownIconKey_.clear();
        icon_->clear();
        title_->clear();
        facts_->clear();
        return;
    }
    const QList<FileItem> selected = pane_->selectedItems();
    if (selected.size() == 1) {
        const FileItem& item = selected.first();
        title = item.shownName();
        icon = iconOf(item.url, item.isDir, bool(item.linkTarget()));
        if (!item.kind.isEmpty()) facts << fact("类型", item.kind);
        // A folder gets a size line only when its size is present and not negative; 0 is shown.
        if (!item.isDir) facts << fact("大小", formatSize(item.size));
        else if (item.folderSize() && *item.folderSize() >= 0)
            facts << fact("大小", formatSize(*item.folderSize()));
        // kDistantPast stands for no date, and its line is left out.
        if (item.modified != kDistantPast)
            facts << fact("修改日期", timestampFormatter().string(item.modified));
        facts << fact("位置", QFile::decodeName(parentPath(item.url)));
    } else if (selected.size() > 1) {
        qint64 total = 0;
        // A folder with an absent or negative size adds 0: a file of 100, a folder of 2000 and one
        // at -1 give 2100.
        for (const FileItem& i : selected) total += i.isDir ? std::max<qint64>(0, i.folderSize().value_or(0)) : i.size;
        title = Lq("选中 %lld 项", static_cast<long long>(selected.size()));
        // One fixed key for each multiple selection, so going from two items to three keeps the
        // icon.
        icon = {QStringLiteral("theme:edit-select-all"), [] { return QIcon::fromTheme(QStringLiteral("edit-select-all")); }};
        facts << fact("大小", formatSize(total));
    } else {
        title = folderDisplayName(pane_->current());
        icon = iconOf(pane_->current(), true, false);
        facts << Lq("%lld 项", static_cast<long long>(pane_->displayedItems().size()));
        facts << fact("位置", QFile::decodeName(pane_->current()));
    }
    // A new pixmap relayouts the column: only when the icon changes (one
    // kind of item keeps its icon while the selection moves).
    if (icon.key != shownIconKey_) {
        shownIconKey_ = icon.key;
        const QIcon made = icon.make();
        icon_->setPixmap(made.isNull() ? QPixmap() : made.pixmap(96, 96));
    }
    title_->setText(title);
    facts_->setText(facts.join(QLatin1Char('\n')));
}

QStringList SelectionDetails::lines() const {
    QStringList out{title_->text()};
    // Splitting an empty text would add an empty line, so without facts only the title is
    // returned.
    if (!facts_->text().isEmpty()) out += facts_->text().split(QLatin1Char('\n'));
    return out;
}

}  // namespace brindlex
