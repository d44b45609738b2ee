// SPDX-License-Identifier: GPL-3.0-or-later
// ClosedTab: what a window remembers of a tab it closed, so that the tab can
// be reopened with its folder, history, sort, filter, selection and scroll
// position. The window keeps these newest last, in memory only.
#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QByteArray>

#include "browser/records.h"

namespace brindlex {

struct ClosedTab {
    QByteArray folder;
    QList<QByteArray> back;
    QList<QByteArray> forward;
    SortKey sortKey = SortKey::name;
    bool sortAsc = true;
    QString filterText;
    QSet<QByteArray> selection;
    std::optional<ScrollAnchor> scroll;
    int slot = 0;
    int index = 0;
    bool operator==(const ClosedTab&) const = default;
};

// How many closed tabs a window keeps after an ordinary close.
inline constexpr int closedTabHistoryLimit = 10;

// Appends the record and drops the oldest entries beyond `limit`.
void appendClosedTab(QList<ClosedTab>& history, ClosedTab tab, int limit);

}  // namespace brindlex
