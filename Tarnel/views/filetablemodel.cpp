// SPDX-License-Identifier: GPL-3.0-or-later
// The file table model: rows, cells, row signals, drag data.
#include "views/filetablemodel.h"

#include <QFile>
#include <QMimeData>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "common/display.h"
#include "common/loctext.h"
#include "platform/mimedata.h"

namespace brindlex {

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The table is flat: a valid parent is a cell, and cells have no children, so both counts are zero
// below the root. Answering otherwise would make views take the table for a tree.
int FileTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }
int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileColumnCount; }

QString dateText(Date date) {
    // kDistantPast stands for a missing date and is matched exactly, so the cell stays blank
    // instead of showing a meaningless early date.
    if (date == kDistantPast) return QString();
    return timestampFormatter().string(date);
}

QString abbreviatedPath(const QByteArray& path, const QByteArray& home) {
    const QString text = QFile::decodeName(path);
    // A home of "/" is left out because the next test would otherwise turn the root folder itself
    // into "~".
    if (home.isEmpty() || home == "/") return text;
    if (path == home) return QStringLiteral("~");
    // Equality was handled above, so a path that starts with home is longer and at(home.size()) is
    // in range. The slash test keeps siblings out: with home /home/u, /home/u/docs becomes ~/docs,
    // while /home/u2/docs stays whole.
    if (path.startsWith(home) && path.at(home.size()) == '/')
        return QStringLiteral("~") + QFile::decodeName(path.mid(home.size()));
    return text;
}

// Falls through from the most specific case to the measured size. A folder holding 12 items shows
// "12 项" while folderSize() is unset or if it is negative, and the formatted size once it is zero
// or more.
QString FileTableModel::sizeText(const FileItem& item) const {
    if (item.isBrokenLink) return QStringLiteral("--");
    // Packages skip this branch even when they are not directories, so they share the folder rules
    // below.
    if (!item.isDir && !item.isPackage) return formatSize(item.size, context_.binaryUnits);
    // Until a folder's size is known (or when none is measured) it shows how
    // many items it holds.
    const QString unknown = item.childCount < 0 ? QStringLiteral("--")
                            : item.childCount == 1 ? Lq("1 项")
                                                   : Lq("%lld 项", static_cast<long long>(item.childCount));
    // Any one of these conditions is enough to show the item count, even if a folder size is
    // already stored in the item.
    if (!context_.showAll || !context_.sizesAllowedHere || context_.searching || item.isSymlink || item.isAlias)
        return unknown;
    // An unset size means no result yet. The progress text appears only when there is no child
    // count to show in its place.
    if (!item.folderSize()) return item.childCount < 0 ? Lq("计算中…") : unknown;
    if (*item.folderSize() < 0) return unknown;
    return formatSize(*item.folderSize(), context_.binaryUnits);
}

QString FileTableModel::cellText(const FileItem& item, FileColumn column) const {
    switch (column) {
    // No text here: the accept column is drawn from CheckStateRole, and the tags column likewise
    // leaves its content to TagsRole.
    case FileColumn::accept: return QString();
    case FileColumn::name: return item.shownName();
    case FileColumn::read: return item.organizing ? Lq("正在读取…") : item.reason();
    case FileColumn::suggestion: return item.suggestion().value_or(QString());
    case FileColumn::confidence:
        if (!item.suggestion()) return QString();
        // Every value other than "high" and "medium" ends up as "低", an empty one included.
        return item.conf() == QLatin1String("high") ? Lq("高") : item.conf() == QLatin1String("medium") ? Lq("中") : Lq("低");
    case FileColumn::location:
        // The tilde test compares bytes, so context_.home has to be in the same form as pathKey's
        // result, or the full path is shown.
        return abbreviatedPath(pathKey(item.location()), context_.home);
    case FileColumn::snippet:
        // The search is a plain pointer that the context does not own; it must be null or outlive
        // its use here.
        return context_.search ? context_.search->snippet(item.url).value_or(QString()) : QString();
    case FileColumn::size: return sizeText(item);
    case FileColumn::kind: return item.kind;
    case FileColumn::modified: return dateText(item.modified);
    case FileColumn::date: return dateText(item.created);
    case FileColumn::added: return dateText(item.added);
    case FileColumn::tags: return QString();
    }
    return QString();
}

Qt::Alignment FileTableModel::cellAlignment(FileColumn column) {
    return column == FileColumn::size ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
}

CellTone FileTableModel::cellTone(const FileItem& item, FileColumn column) {
    // Low confidence takes the emphasis away from both suggestion-related columns. An empty
    // suggestion still counts for the read column, but the suggestion column also requires text
    // before it turns strong.
    const bool low = item.conf() == QLatin1String("low");
    switch (column) {
    case FileColumn::read:
        return !item.organizing && item.suggestion() && !low ? CellTone::aiRead : CellTone::secondary;
    case FileColumn::suggestion:
        return item.suggestion() && !item.suggestion()->isEmpty() && !low ? CellTone::strong : CellTone::secondary;
    case FileColumn::location:
    case FileColumn::snippet: return CellTone::secondary;
    default: return CellTone::normal;
    }
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    // item() returns null for a row out of range, so a stale index yields an empty QVariant rather
    // than a read past the list.
    const FileItem* it = index.isValid() ? item(index.row()) : nullptr;
    if (!it || index.column() < 0 || index.column() >= kFileColumnCount) return {};
    const auto column = FileColumn(index.column());
    switch (role) {
    case Qt::DisplayRole: return cellText(*it, column);
    // The editor edits the file name, also of an item shown by another name.
    case Qt::EditRole: return column == FileColumn::name ? it->name : cellText(*it, column);
    case Qt::ToolTipRole:
        if (column == FileColumn::read && !it->organizing && !it->reason().isEmpty()) return it->reason();
        // The tooltip gives the location in full, without the "~" that the cell text may use.
        if (column == FileColumn::location) return QFile::decodeName(it->location());
        return {};
    case Qt::TextAlignmentRole:
        return int(cellAlignment(column));
    case Qt::CheckStateRole:
        // Without a suggestion there is no check state at all, so a view draws no box, as opposed
        // to an unchecked one.
        if (column == FileColumn::accept && it->suggestion()) return it->accept ? Qt::Checked : Qt::Unchecked;
        return {};
    case PathRole: return it->url;
    case TagsRole: return it->tags.get();
    case IsDirRole: return it->isDir;
    case IsLinkRole: return it->isSymlink || it->isAlias;
    case IsOnlineRole: return it->isOnline;
    case IsHiddenRole: return it->isHidden;
    case IsCutRole: return context_.cut.contains(it->url);
    case IconNameRole: return it->iconName();
    case IsPackageRole: return it->isPackage;
    case HasSuggestionRole: return bool(it->suggestion());
    case AcceptRole: return it->accept;
    case ToneRole: return int(cellTone(*it, column));
    case ConfidenceRole: return it->conf();
    case ColumnRole: return index.column();
    default: return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumnCount) return {};
    if (role != Qt::DisplayRole) return {};
    // In the Trash the place is where an item came from, the date added when it was deleted.
    if (context_.trash && FileColumn(section) == FileColumn::location) return Lq("原位置");
    if (context_.trash && FileColumn(section) == FileColumn::added) return Lq("删除日期");
    return title(FileColumn(section));
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the rows; the flag lets a drop land there and
    // not just on a folder's row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const auto column = FileColumn(index.column());
    // The flag only permits an editor to open. This class does not override setData, so the typed
    // text has to be applied outside the model.
    if (column == FileColumn::name || column == FileColumn::suggestion) f |= Qt::ItemIsEditable;
    if (column == FileColumn::accept) f |= Qt::ItemIsUserCheckable;
    if (const FileItem* it = item(index.row()); it && it->isDir) f |= Qt::ItemIsDropEnabled;
    return f;
}

QStringList FileTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }
Qt::DropActions FileTableModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }
Qt::DropActions FileTableModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

QByteArray encodeUriList(const QList<QByteArray>& paths) {
    return platform::uriList(std::vector<QByteArray>(paths.begin(), paths.end()));
}

QList<QByteArray> decodeUriList(const QByteArray& data) {
    // The vector needs a name because begin() and end() must come from the same object; two
    // separate calls would give unrelated iterators.
    const std::vector<QByteArray> paths = platform::uriListPaths(data);
    return QList<QByteArray>(paths.begin(), paths.end());
}

// Builds the drag data from the rows behind the indexes. The caller owns the returned object; null
// means there was nothing to drag.
QMimeData* FileTableModel::mimeData(const QModelIndexList& indexes) const {
    QList<QByteArray> paths;
    QSet<int> seen;
    QList<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && item(i.row()) && !seen.contains(i.row())) {
            // A selected row arrives as one index per column, so without this set its path would
            // be listed several times.
            seen.insert(i.row());
            rows << i.row();
        }
    // Indexes come in selection order; sorting puts the paths in the order the table shows.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) paths << items_[r].url;
    if (paths.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/uri-list"), encodeUriList(paths));
    return mime;
}

// A reset invalidates the persistent indexes, and with them the selection and current index, so it
// suits only a change of context.
void FileTableModel::resetItems(QList<FileItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

// Expects ascending rows and joins neighbours into one signal across all columns: 2, 3, 4, 7 gives
// dataChanged for 2 to 4 and then for 7.
void FileTableModel::emitRuns(const QList<int>& rows) {
    for (int i = 0; i < rows.size();) {
        int j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], kFileColumnCount - 1));
        i = j + 1;
    }
}

// The diff must describe the step from the current items_ to next, since the first two branches
// trust it without comparing anything. The structural branches work out the moves themselves, by
// path.
void FileTableModel::updateItems(QList<FileItem> next, const ListDiff& diff) {
    if (diff.kind == ListDiff::Kind::identical) {
        // No signal is needed, but the list is still replaced so that the model shares its storage
        // with the caller's list.
        items_ = std::move(next);
        return;
    }
    if (diff.kind == ListDiff::Kind::rows) {
        items_ = std::move(next);
        emitRuns(diff.changed);
        return;
    }
    // The first rows of a folder (after its loading state): one insert of the
    // whole list, shared, rather than a copy built row by row.
    if (items_.isEmpty()) {
        // Leaving early avoids announcing an insert from 0 to -1, which is not a valid range.
        if (next.isEmpty()) return;
        beginInsertRows({}, 0, int(next.size()) - 1);
        items_ = std::move(next);
        endInsertRows();
        return;
    }
    // Structural change: which old rows survive, and do they keep their order?
    // Reads go through at(): both lists are shared with the pane, and a
    // non-const [] would copy a whole listing.
    QHash<QByteArray, int> newRow;
    newRow.reserve(next.size());
    for (int i = 0; i < next.size(); ++i) newRow.insert(next.at(i).url, i);
    QHash<QByteArray, int> oldRow;
    oldRow.reserve(items_.size());
    for (int i = 0; i < items_.size(); ++i) oldRow.insert(items_.at(i).url, i);
    // A repeated path makes a hash smaller than its list. Matching by path would then be
    // ambiguous, so such lists take the layout branch.
    bool ordered = newRow.size() == next.size() && oldRow.size() == items_.size();
    int lastNew = -1;
    for (int i = 0; ordered && i < items_.size(); ++i) {
        auto it = newRow.constFind(items_.at(i).url);
        if (it == newRow.constEnd()) continue;
        // Survivors must have rising new positions. From A B C to C A, A maps to 1 and C to 0, so
        // the order is broken.
        if (*it < lastNew) ordered = false;
        lastNew = *it;
    }
    if (ordered) {
        // Remove the rows that went away, bottom-up in runs.
        for (int i = int(items_.size()) - 1; i >= 0;) {
            if (newRow.contains(items_.at(i).url)) {
                --i;
                continue;
            }
            int j = i;
            while (j - 1 >= 0 && !newRow.contains(items_.at(j - 1).url)) --j;
            beginRemoveRows({}, j, i);
            items_.remove(j, i - j + 1);
            endRemoveRows();
            i = j - 1;
        }
        // Insert the new rows top-down in runs; the survivors now line up.
        QList<int> changed;
        for (int i = 0; i < next.size();) {
            if (i < items_.size() && items_.at(i).url == next.at(i).url) {
                if (!(items_.at(i) == next.at(i))) {
                    // Row i is already final, because everything above it is in place and later
                    // inserts go below, so the number can be kept for emitRuns.
                    items_[i] = next.at(i);
                    changed << i;
                }
                ++i;
                continue;
            }
            // A mismatch here can only be a new item, since the survivors keep their order. With A
            // C against A X C E, X goes in at 1, C then matches at 2, and E goes in at 3.
            int j = i;
            while (j + 1 < next.size() && !oldRow.contains(next.at(j + 1).url)) ++j;
            beginInsertRows({}, i, j);
            for (int k = i; k <= j; ++k) items_.insert(k, next.at(k));
            endInsertRows();
            i = j + 1;
        }
        items_ = std::move(next);  // the very list of the pane, shared again
        emitRuns(changed);
        return;
    }
    // This signal must come before the persistent indexes are read, because selection models and
    // views may create theirs in response to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        // Old rows are looked up while items_ still holds the old list. An item that is gone maps
        // to an invalid index, which drops it from the selection.
        auto it = newRow.constFind(items_.at(i.row()).url);
        after << (it == newRow.constEnd() ? QModelIndex() : createIndex(*it, i.column()));
    }
    items_ = std::move(next);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileTableModel::refreshColumn(FileColumn column) {
    // With no rows the last row would be -1 and both indexes invalid, so nothing is emitted.
    if (items_.isEmpty()) return;
    emit dataChanged(index(0, int(column)), index(int(items_.size()) - 1, int(column)));
}

void FileTableModel::refreshAll() {
    if (items_.isEmpty()) return;
    emit dataChanged(index(0, 0), index(int(items_.size()) - 1, kFileColumnCount - 1));
}

}  // namespace brindlex
