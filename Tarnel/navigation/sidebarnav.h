// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's rows as a flat list for the keyboard, the rule that moves the
// keyboard row, the keys the sidebar understands and what they do. Row ids:
// "fav:", "rec:", "collab:", "cloud:", "vol:" and "tag:" followed by a path,
// workspace id or tag name, and the fixed "icloud" and "trash". Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>

#include "navigation/sidebarmodel.h"

namespace brindlex {

class BrowserState;

struct SidebarNavTarget {
    enum class Kind { folder, tag };
    Kind kind = Kind::folder;
    QByteArray folder;
    QString tag;
    static SidebarNavTarget toFolder(QByteArray f) { return {Kind::folder, std::move(f), {}}; }
    static SidebarNavTarget toTag(QString t) { return {Kind::tag, {}, std::move(t)}; }
    bool operator==(const SidebarNavTarget&) const = default;
};

struct SidebarNavEntry {
    QString id;
    std::optional<SidebarSection> section;  // none for the Trash row
    SidebarNavTarget target;
    bool operator==(const SidebarNavEntry&) const = default;
};

struct SidebarWorkspaceRow {
    QString id;
    QByteArray folder;
};

QList<SidebarNavEntry> makeSidebarNavEntries(const QStringList& favorites, const QList<QByteArray>& recents,
                                             const QList<SidebarWorkspaceRow>& workspaces,
                                             const std::optional<QByteArray>& iCloud,
                                             const QList<QByteArray>& cloudDrives, const QList<QByteArray>& volumes,
                                             const QStringList& tags, const QByteArray& trash);
// The entries outside the collapsed sections (raw names).
QList<SidebarNavEntry> visibleSidebarNavEntries(const QList<SidebarNavEntry>& entries, const QSet<QString>& collapsed);

// The keyboard row after a step: the neighbour of the current row (held at
// the ends); without a current row among the entries, the active folder's
// row, else the last row going up and the first going down.
std::optional<QString> nextKeyboardRow(const std::optional<QString>& from, int step,
                                       const QList<SidebarNavEntry>& entries,
                                       const std::optional<QByteArray>& activeFolder);

enum class SidebarKey { up, down, activate, leave };
// Return and keypad Enter, the arrows, Escape, and Tab or Shift-Tab (Backtab)
// without other modifiers; the keypad flag is ignored.
std::optional<SidebarKey> sidebarKeyFor(int key, Qt::KeyboardModifiers modifiers);

// Carries out a sidebar key on the window: moves `kbRow`, opens a folder in
// the active pane (a dimmed favourite reports itself instead), toggles a tag
// filter, or calls `leave`. False when the key is not the sidebar's (Return
// without a keyboard row among the entries).
bool handleSidebarKey(SidebarKey key, std::optional<QString>& kbRow, const QList<SidebarNavEntry>& entries,
                      BrowserState& state, const SidebarModel& model, const std::function<void()>& leave);

}  // namespace brindlex
