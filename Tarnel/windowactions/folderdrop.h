// SPDX-License-Identifier: GPL-3.0-or-later
// Dropping files onto a folder: every drop site of a window (icon tiles and
// the grid's empty space, table rows, crumbs, sidebar rows, tabs, the
// empty-folder view) ends here through FileActions::drop. Each item is
// decided on its own (copy or move), the items are grouped into at most a
// move task and a copy task (the move first), refusals go to the status
// line, and the work runs as transfers of the window.
//
// The decision, in order: a forced choice (the keys held at the drop); an
// item from the user's ~/Library (its "Mobile Documents" and "CloudStorage"
// excepted) dropped outside that folder copies; the "habitDropDefault"
// habit; otherwise one device (st_dev, the item not followed, the
// destination followed) moves and anything else copies, an unreadable
// device included. A path on a network volume is never stat'ed on the GUI
// thread: its mount's device stands for it. A destination inside a Trash's
// files/ trashes the items by the trash action whatever the keys, so that
// every item there has its .trashinfo. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include "browserstate/browserstate.h"
#include "common/habits.h"
#include "windowactions/fileactions.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

// The choice the keys held at a drop force: Ctrl copies, Shift moves, both
// copy; none is `automatic`. Alt and Meta play no part.
DropMode forcedDropChoice(Qt::KeyboardModifiers modifiers);

// "已移动 %lld 项" or "已拷贝 %lld 项".
QString dropStatusText(long long count, bool moved);

// Whether the item must be copied whatever the habit says: it lies in the
// home's "Library" (not in its "Mobile Documents" or "CloudStorage") and the
// destination does not. Lexical on standardised paths.
bool dropMustCopy(const QByteArray& item, const QByteArray& into, const QByteArray& home);

// The device of a path for the same-volume test: the mount's device for a
// path on a network volume (no stat), else st_dev (links followed or not);
// none when it cannot be read.
std::optional<std::uint64_t> dropDevice(const QByteArray& path, bool followLinks);

// What a drop reads and starts outside itself; tests replace any of them.
struct DropServices {
    // Empty: the window's WindowServices::homeFolder.
    QByteArray home;
    std::function<std::optional<std::uint64_t>(const QByteArray& path, bool followLinks)> device = dropDevice;
    std::function<DropDefault()> habit = dropDefaultHabit;
    // Starts one copy or move task of the window.
    std::function<void(BrowserState&, TransferRequest)> startTransfer = [](BrowserState& w, TransferRequest r) {
        transfer(w, std::move(r));
    };
    // The window's trash action.
    std::function<void(BrowserState&, const std::vector<QByteArray>&)> trash;
    // Whether a folder lies in a Trash's files/ (the files folder itself
    // included).
    std::function<bool(const QByteArray& folder)> insideTrash;
};

class FolderDrop {
public:
    explicit FolderDrop(BrowserState& window, DropServices services = {});

    // Returns at once; the tasks report on their own.
    void drop(const QList<QByteArray>& paths, const QByteArray& into, DropMode mode);
    // Copy or move for one item; a forced mode comes back as it is.
    DropMode resolveDropMode(const QByteArray& item, const QByteArray& into, DropMode mode) const;

private:
    QByteArray home() const;

    QPointer<BrowserState> window_;
    DropServices services_;
};

}  // namespace brindlex
