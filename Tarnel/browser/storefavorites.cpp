// SPDX-License-Identifier: GPL-3.0-or-later
// Store: favourites, the sidebar's recents and its collapsed sections.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "browser/pathutil.h"
#include "browser/store.h"
#include "browser/storecoding.h"

namespace brindlex {

namespace {

// Keeps the favourites as an ordered list of standardized path texts, and derives from it the
// user's own entries and the recents the sidebar shows. An edit changes a copy of the list, hands
// it to setFavorites and then calls saveFavorites; adding, removing and inserting skip both when
// nothing would change. Paths are standardized before they are compared, so two spellings of one
// folder count as a duplicate.
QString standardized(const QByteArray& url) { return pathText(standardizedPath(url)); }

}  // namespace

QStringList Store::defaultFavorites() {
    QStringList candidates;
    const QString home = QDir::homePath();
    candidates << home;
    for (auto where : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                       QStandardPaths::DownloadLocation}) {
        QString p = QStandardPaths::writableLocation(where);
        candidates << (p.isEmpty() ? QString() : p);
    }
    candidates << QStringLiteral("/usr/share/applications");
    QStringList out;
    for (const QString& c : candidates) {
        if (c.isEmpty()) continue;
        QByteArray bytes = QFile::encodeName(c);
        // The result depends on the disk at the time of the call: a default location that does not
        // exist is left out.
        if (!QFileInfo::exists(c)) continue;
        QString s = pathText(standardizedPath(bytes));
        // Two locations can standardize to one path, for instance when the desktop folder is set
        // to the home folder; the first one keeps its place.
        if (!out.contains(s)) out.append(s);
    }
    return out;
}

void Store::addFavorite(const QByteArray& folder) {
    const QString p = standardized(folder);
    if (favorites_.contains(p)) return;
    QStringList list = favorites_;
    list.append(p);
    setFavorites(std::move(list));
    saveFavorites();
}

void Store::removeFavorite(const QByteArray& folder) {
    const QString p = standardized(folder);
    if (!favorites_.contains(p)) return;
    QStringList list = favorites_;
    list.removeAll(p);
    setFavorites(std::move(list));
    saveFavorites();
}

void Store::insertFavorites(const QList<QByteArray>& folders, qint64 index) {
    QStringList list = favorites_;
    // An index below zero inserts at the front, one past the end appends.
    qint64 i = std::clamp<qint64>(index, 0, list.size());
    for (const QByteArray& url : folders) {
        const QString p = standardized(url);
        qsizetype j = list.indexOf(p);
        if (j >= 0) {
            list.removeAt(j);
            // Taking out an entry that stood before the insertion point moves that point left by
            // one. With A, B, C and index 2, inserting A removes it, lowers i to 1 and gives B, A,
            // C.
            if (j < i) --i;
        }
        list.insert(static_cast<qsizetype>(i), p);
        ++i;
    }
    if (list == favorites_) return;
    setFavorites(std::move(list));
    saveFavorites();
}

QList<QByteArray> Store::userFavorites() const {
    const QStringList defaults = defaultFavorites();
    QList<QByteArray> out;
    for (const QString& f : favorites_)
        if (!defaults.contains(f)) out.append(pathBytes(f));
    return out;
}

void Store::clearUserFavorites() {
    const QStringList defaults = defaultFavorites();
    QStringList kept;
    for (const QString& f : favorites_)
        if (defaults.contains(f)) kept.append(f);
    setFavorites(std::move(kept));
    saveFavorites();
}

QStringList Store::sidebarRecents() const {
    const QSet<QString> favs(favorites_.begin(), favorites_.end());
    QList<Recent> list;
    for (const Recent& r : recents_)
        if (!favs.contains(r.path)) list.append(r);
    const Date t = now();
    // One time serves all comparisons, so the ranking cannot shift during the sort; equal entries
    // keep their order from recents_.
    std::stable_sort(list.begin(), list.end(), [t](const Recent& a, const Recent& b) { return recentRanksBefore(a, b, t); });
    QStringList out;
    out.reserve(list.size());
    for (const Recent& r : list) out.append(r.path);
    return out;
}

void Store::setSectionCollapsed(const QString& name, bool collapsed) {
    if (collapsed_.contains(name) == collapsed) return;
    QSet<QString> set = collapsed_;
    if (collapsed)
        set.insert(name);
    else
        set.remove(name);
    setCollapsedSidebarSections(set);
    QStringList sorted(set.begin(), set.end());
    // A QSet has no fixed order, so the names are sorted to give the same file for the same set.
    std::sort(sorted.begin(), sorted.end());
    writeNow(QStringLiteral("sidebar.json"), StoreCoding::encode(SidebarPrefs{sorted}));
}

}  // namespace brindlex
