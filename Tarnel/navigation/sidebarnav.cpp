// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard navigation over the sidebar's rows.
#include "navigation/sidebarnav.h"

#include <algorithm>

#include <QFile>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"

namespace brindlex {

// Flattens the sidebar's sections into one ordered list of rows and carries out decoded key
// presses on it. `visibleSidebarNavEntries` drops the collapsed sections from such a list,
// `sidebarKeyFor` decodes the raw key, and `handleSidebarKey` acts on the row it finds in the list
// it is given. The keyboard row belongs to the caller and is an id rather than an index, so it
// survives a rebuilt list and is looked up again when a key needs it. The order of the appends is
// the order the arrows walk.
QList<SidebarNavEntry> makeSidebarNavEntries(const QStringList& favorites, const QList<QByteArray>& recents,
                                             const QList<SidebarWorkspaceRow>& workspaces,
                                             const std::optional<QByteArray>& iCloud,
                                             const QList<QByteArray>& cloudDrives, const QList<QByteArray>& volumes,
                                             const QStringList& tags, const QByteArray& trash) {
    QList<SidebarNavEntry> out;
    auto folder = [](const QByteArray& p) { return SidebarNavTarget::toFolder(p); };
    for (const QString& f : favorites)
        out.append({QStringLiteral("fav:") + f, SidebarSection::favorites, folder(QFile::encodeName(f))});
    // The id holds decoded text while the target keeps the raw bytes, so a name that does not
    // decode cleanly still leads to its own folder.
    for (const QByteArray& r : recents)
        out.append({QStringLiteral("rec:") + QFile::decodeName(r), SidebarSection::recents, folder(r)});
    for (const SidebarWorkspaceRow& w : workspaces)
        out.append({QStringLiteral("collab:") + w.id, SidebarSection::collab, folder(w.folder)});
    if (iCloud) out.append({QStringLiteral("icloud"), SidebarSection::cloud, folder(*iCloud)});
    for (const QByteArray& c : cloudDrives)
        out.append({QStringLiteral("cloud:") + QFile::decodeName(c), SidebarSection::cloud, folder(c)});
    for (const QByteArray& v : volumes)
        out.append({QStringLiteral("vol:") + QFile::decodeName(v), SidebarSection::locations, folder(v)});
    for (const QString& t : tags)
        out.append({QStringLiteral("tag:") + t, SidebarSection::tags, SidebarNavTarget::toTag(t)});
    // Having no section, this row passes the collapse filter whatever is collapsed, so a list
    // built here is never empty, even when the other inputs are.
    out.append({QStringLiteral("trash"), std::nullopt, folder(trash)});
    return out;
}

QList<SidebarNavEntry> visibleSidebarNavEntries(const QList<SidebarNavEntry>& entries, const QSet<QString>& collapsed) {
    QList<SidebarNavEntry> out;
    for (const SidebarNavEntry& e : entries)
        if (!e.section || !collapsed.contains(rawValue(*e.section))) out.append(e);
    return out;
}

std::optional<QString> nextKeyboardRow(const std::optional<QString>& from, int step,
                                       const QList<SidebarNavEntry>& entries,
                                       const std::optional<QByteArray>& activeFolder) {
    if (entries.isEmpty()) return std::nullopt;
    const int n = int(entries.size());
    // A current row that has left the list, for instance because its section was collapsed, falls
    // through to the active folder. Otherwise the step is clamped: with 5 rows, index 4 stepped by
    // 1 stays at 4 and index 0 stepped by -1 stays at 0.
    if (from)
        for (int i = 0; i < n; ++i)
            if (entries[i].id == *from) return entries[std::clamp(i + step, 0, n - 1)].id;
    // The step is not applied here, so the first press lands on the active folder's own row. The
    // first match wins: in a list from `makeSidebarNavEntries`, a folder that is both a favourite
    // and a recent one gives the favourite's row.
    if (activeFolder) {
        const QByteArray key = pathKey(*activeFolder);
        for (const SidebarNavEntry& e : entries)
            if (e.target.kind == SidebarNavTarget::Kind::folder &&
                (e.target.folder == *activeFolder || pathKey(e.target.folder) == key))
                return e.id;
    }
    return step < 0 ? entries.last().id : entries.first().id;
}

std::optional<SidebarKey> sidebarKeyFor(int key, Qt::KeyboardModifiers modifiers) {
    // Keypad keys carry this flag, and on macOS the arrow keys do too; left in, it would make the
    // comparisons with `NoModifier` fail.
    const Qt::KeyboardModifiers m = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return m == Qt::NoModifier ? std::optional(SidebarKey::activate) : std::nullopt;
    case Qt::Key_Up:
        return m == Qt::NoModifier ? std::optional(SidebarKey::up) : std::nullopt;
    case Qt::Key_Down:
        return m == Qt::NoModifier ? std::optional(SidebarKey::down) : std::nullopt;
    case Qt::Key_Escape:
        return m == Qt::NoModifier ? std::optional(SidebarKey::leave) : std::nullopt;
    case Qt::Key_Tab:
        return m == Qt::NoModifier || m == Qt::ShiftModifier ? std::optional(SidebarKey::leave) : std::nullopt;
    // Qt usually delivers Shift-Tab as this key with Shift still set, so both forms are taken.
    case Qt::Key_Backtab:
        return m == Qt::ShiftModifier || m == Qt::NoModifier ? std::optional(SidebarKey::leave) : std::nullopt;
    default:
        return std::nullopt;
    }
}

bool handleSidebarKey(SidebarKey key, std::optional<QString>& kbRow, const QList<SidebarNavEntry>& entries,
                      BrowserState& state, const SidebarModel& model, const std::function<void()>& leave) {
    switch (key) {
    case SidebarKey::up:
    case SidebarKey::down: {
        PaneState* pane = state.activePane();
        kbRow = nextKeyboardRow(kbRow, key == SidebarKey::up ? -1 : 1, entries,
                                pane ? std::optional(pane->current()) : std::nullopt);
        return true;
    }
    case SidebarKey::activate: {
        if (!kbRow) return false;
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *kbRow; });
        if (it == entries.end()) return false;
        if (it->target.kind == SidebarNavTarget::Kind::tag) {
            if (state.tagFilter() == it->target.tag)
                state.setTagFilter(std::nullopt);
            else
                state.setTagFilter(it->target.tag);
            return true;
        }
        const QByteArray& folder = it->target.folder;
        // The check waits for `loaded()` because the default snapshot is empty and would make
        // every favourite look missing; until then the folder is simply opened. The set holds
        // favourites as stored, which is the id without the 4 characters of its prefix:
        // "fav:/data/x" is looked up as "/data/x".
        if (it->id.startsWith(QLatin1String("fav:")) && model.loaded() &&
            !model.snapshot().existingFavorites.contains(it->id.mid(4))) {
            state.setStatus(Lq("「%@」不可用：文件夹不存在，或所在磁盘未挂载", folderDisplayName(folder)));
            return true;
        }
        if (PaneState* pane = state.activePane()) pane->navigate(folder, NavigateOptions{.pushHistory = true});
        // The key counts as handled even when there is no active pane to navigate.
        return true;
    }
    case SidebarKey::leave:
        if (leave) leave();
        return true;
    }
    return false;
}

}  // namespace brindlex
