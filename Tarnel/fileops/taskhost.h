// SPDX-License-Identifier: GPL-3.0-or-later
// TaskHost: the one door through which a file task reaches the window that
// started it. The engine never names the window; the window-actions layer
// implements this over the window's model, and tests use a fake that
// answers at once and records every call.
//
// A task holds its host for as long as it runs. The window may go before
// the task ends: then present() is false and every call that would show
// something does nothing, while what the engine owns (the undo entry, the
// failures for the quit flow, a report on another window) still happens.
// Main thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fileops/records.h"

namespace brindlex {

class ConflictRequest;
struct FileTaskReport;
class UndoJournal;

class TaskHost {
public:
    virtual ~TaskHost() = default;

    // The window still exists.
    virtual bool present() const = 0;
    // The window is the active one (the task centre prefers it for reports).
    virtual bool isActive() const = 0;

    virtual void setStatus(const QString& text) = 0;
    // Leaves a failure report for the window's sheet host to present.
    virtual void showReport(std::shared_ptr<const FileTaskReport> report) = 0;
    // Lists every tab of the window again (deferred tabs stay deferred).
    virtual void reloadPanes() = 0;
    // The folder the active pane shows; empty when there is none.
    virtual QByteArray activeFolder() const = 0;
    // Selects the items in the active pane while it still shows `folder`;
    // with `rename`, the first item also enters its inline rename.
    virtual void select(const QByteArray& folder, const QList<QByteArray>& items, bool rename = false) = 0;
    // Publishes a conflict question (named by its request id) for the
    // window's sheet; the request resumes its task exactly once, answered or
    // stopped. A host that cannot ask stops it.
    virtual void ask(std::shared_ptr<ConflictRequest> request) = 0;

    // The journal this window's undo reads; it outlives the window.
    virtual UndoJournal& journal() = 0;
    // Told after moves or renames were recorded for undo, so that what the
    // window knows of the items (its analyses) follows them.
    virtual void itemsMoved(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) = 0;
};

using TaskHostPtr = std::shared_ptr<TaskHost>;

}  // namespace brindlex
