// SPDX-License-Identifier: GPL-3.0-or-later
// The titles of a slot's tabs: each tab's folder by its display name; tabs of
// different folders with the same name gain just enough parent names to tell
// them apart ("src — Work"). Pure functions; main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brindlex {

// One title per folder, in order.
QStringList tabTitles(const QList<QByteArray>& folders);
// The display names of up to `depth` nearest parent folders, outermost first.
QStringList ancestorFolderNames(const QByteArray& folder, int depth);

}  // namespace brindlex
