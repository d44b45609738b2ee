// SPDX-License-Identifier: GPL-3.0-or-later
// Tab titles.
#include "navigation/tabtitles.h"

#include <QHash>
#include <QSet>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "common/display.h"

namespace brindlex {

// Builds tab titles from display names, adding parent names where different folders share one.
// `tabTitles` groups the folders by name, then asks this function for one more parent level at a
// time until no rival has the same parents. The walk up stops at the root, whose parent is itself,
// so fewer than `depth` names can come back.
QStringList ancestorFolderNames(const QByteArray& folder, int depth) {
    QStringList out;
    QByteArray u = standardizedPath(folder);
    if (u.isEmpty()) u = "/";
    for (int i = 0; i < depth; ++i) {
        const QByteArray parent = parentPath(u);
        if (parent == u) break;
        out.prepend(folderDisplayName(parent));
        u = parent;
    }
    return out;
}

QStringList tabTitles(const QList<QByteArray>& folders) {
    QStringList names;
    QList<QByteArray> keys;
    QHash<QString, QSet<QByteArray>> groups;
    for (const QByteArray& f : folders) {
        names.append(folderDisplayName(f));
        keys.append(pathKey(f));
        // The set holds path keys, so two tabs on the same folder count once and keep the bare
        // name.
        groups[names.last()].insert(keys.last());
    }
    QStringList titles;
    for (int i = 0; i < folders.size(); ++i) {
        if (groups.value(names[i]).size() < 2) {
            titles.append(names[i]);
            continue;
        }
        // The fallback when 3 levels still collide. With plain folder names, /x/lib/src and
        // /y/lib/src share "lib" at depth 1 and differ at depth 2, giving "src — x/lib".
        int depth = 4;
        for (int d = 1; d <= 3; ++d) {
            const QStringList own = ancestorFolderNames(folders[i], d);
            bool collides = false;
            for (int j = 0; j < folders.size() && !collides; ++j)
                if (j != i && names[j] == names[i] && keys[j] != keys[i] && ancestorFolderNames(folders[j], d) == own)
                    collides = true;
            if (!collides) {
                depth = d;
                break;
            }
        }
        const QStringList suffix = ancestorFolderNames(folders[i], depth);
        titles.append(suffix.isEmpty() ? names[i] : names[i] + QStringLiteral(" \u2014 ") + suffix.join(u'/'));
    }
    return titles;
}

}  // namespace brindlex
