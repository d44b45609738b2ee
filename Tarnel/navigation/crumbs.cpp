// SPDX-License-Identifier: GPL-3.0-or-later
// Breadcrumbs.
#include "navigation/crumbs.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "browser/pathutil.h"
#include "common/display.h"
#include "common/mainthread.h"
#include "navigation/pathentry.h"
#include "platform/trash.h"

namespace brindlex {

namespace {
// Breaks a folder's path into the crumbs that lead to it, and lists a crumb's subfolders for its
// menu. Paths are standardised before they are walked or compared, and an empty result counts as
// the root. The walk goes from the inside outwards and prepends, so the list reads from the
// outside in and a cap on its length drops the outermost crumbs.
QByteArray standardFolder(const QByteArray& path) {
    const QByteArray p = standardizedPath(path);
    return p.isEmpty() ? QByteArray("/") : p;
}
}  // namespace

QList<Crumb> crumbsFor(const QByteArray& folder) {
    QList<Crumb> out;
    QByteArray u = standardFolder(folder.startsWith('/') ? folder : "/" + folder);
    // The Trash is one place, whichever trash a folder in it lies in: its
    // crumb, then the folders below files/.
    if (const auto files = platform::trashFilesFolder(std::filesystem::path(u.toStdString()))) {
        const QByteArray top = QByteArray::fromStdString(files->string());
        // One place is kept free for the Trash crumb added below, so the total stays within
        // maxCrumbs. For files/a/b the result is Trash, a, b. The size test ends the walk even if
        // it never meets top exactly.
        for (; u != top && u.size() > top.size() && out.size() < maxCrumbs - 1; u = parentPath(u))
            out.prepend(Crumb{folderDisplayName(u), u});
        out.prepend(Crumb{folderDisplayName(trashPath()), trashPath()});
        return out;
    }
    while (true) {
        out.prepend(Crumb{folderDisplayName(u), u});
        if (u == "/") break;
        const QByteArray p = parentPath(u);
        // A path that is its own parent would keep the loop running.
        if (p == u) break;
        u = p;
        if (out.size() >= maxCrumbs) break;
    }
    return out;
}

QList<CrumbMenuEntry> crumbMenuEntries(const QList<QByteArray>& subfolders, const std::optional<QByteArray>& next) {
    QList<CrumbMenuEntry> out;
    // Without a next folder no entry is checked.
    const std::optional<QByteArray> nextKey = next ? std::optional(standardFolder(*next)) : std::nullopt;
    for (const QByteArray& s : subfolders)
        out.append(CrumbMenuEntry{QFile::decodeName(s.mid(s.lastIndexOf('/') + 1)), s,
                                  nextKey && standardFolder(s) == *nextKey});
    return out;
}

void listCrumbMenu(const QByteArray& folder, bool showHidden, const std::optional<QByteArray>& next,
                   QObject* context, std::function<void(QList<CrumbMenuEntry>)> done) {
    // The guard is tested in the posted call, on the main thread; if the context is gone, done is
    // never called.
    QPointer<QObject> guard(context);
    navigationPool().start([folder, showHidden, next, guard, done = std::move(done)] {
        QList<CrumbMenuEntry> entries = crumbMenuEntries(subfolders(folder, showHidden, crumbMenuLimit), next);
        postToMain([guard, done, entries = std::move(entries)]() mutable {
            if (guard) done(std::move(entries));
        });
    });
}

}  // namespace brindlex
