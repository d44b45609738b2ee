// SPDX-License-Identifier: GPL-3.0-or-later
// Reveal and open requests, carried out over the application-wide hooks.
//
// Requests come from the FileManager1 service, from the command line of a
// second process (forwarded over the instance socket) and from our own
// command line. Each ends in handleOpen(), which works out whether
// to enter a folder or to select files in their folder (RevealIntent) and
// carries it out in the window whose start-up ran last. A request that
// arrives while no window exists waits (only the latest) until the next
// window's start-up replays it. Main thread only; no widgets.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QPointer>

#include "common/apphooks.h"

namespace brindlex {

class BrowserState;

// What a request asks for.
struct RevealIntent {
    enum class Kind { none, enter, locate };
    Kind kind = Kind::none;
    QByteArray folder;       // enter: the folder; locate: the files' folder
    QList<QByteArray> files; // locate: the files, in request order

    // Existing paths only: with no file, enter the first folder; with files,
    // select those that share the first file's folder (a leading "/private"
    // of /private/var, /private/tmp and /private/etc is ignored when
    // comparing); folders named beside files are ignored.
    static RevealIntent of(const QList<QByteArray>& paths);
    // The file manager's "show these items" (and, with `enterFolders`, "show
    // these folders"): one intent per folder, in the order of the first
    // mention, each selecting the items named in it. A folder is selected in
    // its parent (entered with `enterFolders`); a missing item opens its
    // parent folder, when that exists, and selects nothing.
    static QList<RevealIntent> ofItems(const QList<QByteArray>& paths, bool enterFolders = false);
    bool operator==(const RevealIntent&) const = default;
};

// How the paths of a request are read: as our own command line (RevealIntent
// ::of), as items to show in their folders, as folders to enter, or as items
// whose information is asked for (shown in their folders with the right
// pane's 简介).
enum class RevealMode { open, items, folders, properties };

// Carries out a request in the active window; the first intent takes the
// active pane, each further one a new tab. `ensureWindow` is true for
// requests from outside, false for the replay by a window's start-up; a
// request with no window to take it waits in `hooks.pending`.
void handleOpen(AppHooks& hooks, const QList<QByteArray>& paths, bool ensureWindow,
                RevealMode mode = RevealMode::open);

}  // namespace brindlex
