// SPDX-License-Identifier: GPL-3.0-or-later
// The breadcrumbs of a pane's folder and the entries of a crumb's subfolder
// menu, as data. The subfolders are listed on the navigation pool and handed
// back through postToMain. Main thread, except the listing.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace brindlex {

struct Crumb {
    QString name;     // the folder's display name
    QByteArray path;  // the folder
    bool operator==(const Crumb&) const = default;
};

// One crumb per folder from the root down to `folder` (standardised), the
// innermost `maxCrumbs` of them.
QList<Crumb> crumbsFor(const QByteArray& folder);
inline constexpr int maxCrumbs = 41;
inline constexpr int crumbMenuLimit = 300;

struct CrumbMenuEntry {
    QString title;     // the subfolder's own name
    QByteArray path;   // the subfolder
    bool checked = false;  // it continues the pane's path
    bool operator==(const CrumbMenuEntry&) const = default;
};

// The menu entries for the subfolders of a crumb; `next` is the following
// crumb's folder (none for the last crumb).
QList<CrumbMenuEntry> crumbMenuEntries(const QList<QByteArray>& subfolders, const std::optional<QByteArray>& next);

// Lists the crumb's subfolders (at most crumbMenuLimit) off the main thread
// and calls `done` on the main thread, unless `context` is gone by then.
void listCrumbMenu(const QByteArray& folder, bool showHidden, const std::optional<QByteArray>& next,
                   QObject* context, std::function<void(QList<CrumbMenuEntry>)> done);

}  // namespace brindlex
