// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a selection of several items: how many there are of each
// kind, the bytes of the plain files, and the folders still to measure.
// Pure: no I/O.
#pragma once

#include <QList>
#include <QString>

#include "browser/records.h"

namespace brindlex {

struct SelectionKind {
    QString name;  // the items' kind text, else "文件夹" or "文件"
    qint64 count = 0;
    bool operator==(const SelectionKind&) const = default;
};

struct SelectionSummary {
    // By count, most first; equal counts by name in natural order (file9 before file10).
    QList<SelectionKind> kinds;
    // The sizes of the items that are neither folders nor packages.
    qint64 fileBytes = 0;
    // The folders and packages that are not links, in the given order.
    QList<FileItem> folders;
};

SelectionSummary summarizeSelection(const QList<FileItem>& items);

// The kind rows a summary shows at most; beyond them one line counts the rest.
inline constexpr int kSummaryKindRows = 8;

}  // namespace brindlex
