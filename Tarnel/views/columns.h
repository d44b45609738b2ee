// SPDX-License-Identifier: GPL-3.0-or-later
// The thirteen columns of the file table: identifiers, titles, sizes, sort
// keys and groups; the user's stored column choices ("fileTableColumnVisibility"
// and "fileTableColumnLayout" in the user defaults) with the rule that turns a
// stored order into a display order; the process-wide announcement of a
// visibility change; and the drag operation offered over a folder.
// Main thread, except the pure functions.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "browser/records.h"
#include "windowactions/fileactions.h"

namespace platform {
class Defaults;
}

namespace brindlex {

enum class FileColumn {
    accept, name, read, suggestion, confidence, location, snippet, size, kind, modified, date, added, tags
};
inline constexpr int kFileColumnCount = 13;

const std::vector<FileColumn>& allFileColumns();
// The six columns whose visibility the user chooses, in declaration order.
const std::vector<FileColumn>& userFileColumns();
bool isAIColumn(FileColumn c);

QString rawValue(FileColumn c);
// Exact, case-sensitive; none for any other text.
std::optional<FileColumn> fileColumnFromRaw(const QString& raw);
// The header title, looked up anew each time ("" for accept).
QString title(FileColumn c);

struct ColumnSpec {
    double width;
    double minWidth;
    bool resizable;
    std::optional<SortKey> sortKey;  // what a header click sorts by
    bool sortAscending;              // the direction of a first click
};
const ColumnSpec& columnSpec(FileColumn c);
// The column that shows a sort key.
FileColumn columnForSortKey(SortKey key);

// Stored column choices over a defaults store (the standard one by default).
class ColumnStore {
public:
    explicit ColumnStore(platform::Defaults* defaults = nullptr);
    bool isColumnVisible(FileColumn c) const;
    // Writes the whole dictionary and announces the change.
    void setColumnVisible(FileColumn c, bool visible);
    struct Layout {
        QStringList order;
        QHash<QString, double> widths;
    };
    Layout loadColumnLayout() const;
    void saveColumnLayout(const QStringList& order, const QHash<QString, double>& widths);
    static bool defaultVisible(FileColumn c);

private:
    platform::Defaults& defaults_;
};

// The display order of the thirteen columns for a stored order (identifiers
// that name no column are skipped; columns newer layouts have are placed
// beside their neighbours).
QList<FileColumn> displayOrder(const QStringList& storedOrder);

// Announces "fileColumnsChanged" to every table of the process.
class FileColumnsNotifier : public QObject {
    Q_OBJECT
public:
    static FileColumnsNotifier& shared();
signals:
    void fileColumnsChanged();
};

// The operation offered when file paths are dragged over a folder:
// nothing when none would change place, copy with Ctrl, move with Shift
// (Ctrl wins), else the drop decision for the first path that would move.
std::optional<DropMode> dropOperation(Qt::KeyboardModifiers modifiers, const QList<QByteArray>& paths,
                                      const QByteArray& into, FileActions& actions);

}  // namespace brindlex
