// SPDX-License-Identifier: GPL-3.0-or-later
// WindowTaskHost: the TaskHost of one main window, over its BrowserState:
// the status text, the task report and the conflict questions (through the
// window's FileTaskSheets), the re-listing of its tabs, the selection and
// inline rename in its active pane, its undo journal and its analysis
// cache. A window has one host, made on first use; tasks hold it as long as
// they run, and once the window went every call that would show something
// does nothing. Main thread.
#pragma once

#include <memory>

#include <QPointer>

#include "browserstate/browserstate.h"
#include "fileops/taskhost.h"
#include "fileops/tasks/transfertask.h"

namespace brindlex {

class WindowTaskHost : public TaskHost {
public:
    // The window's host.
    static std::shared_ptr<WindowTaskHost> of(BrowserState& window);

    explicit WindowTaskHost(BrowserState& window);

    BrowserState* window() const { return window_.data(); }

    bool present() const override { return !window_.isNull(); }
    bool isActive() const override;
    void setStatus(const QString& text) override;
    void showReport(std::shared_ptr<const FileTaskReport> report) override;
    void reloadPanes() override;
    QByteArray activeFolder() const override;
    void select(const QByteArray& folder, const QList<QByteArray>& items, bool rename) override;
    void ask(std::shared_ptr<ConflictRequest> request) override;
    UndoJournal& journal() override;
    void itemsMoved(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) override;

private:
    QPointer<BrowserState> window_;
    UndoJournal* journal_ = nullptr;  // the window's, kept for after it went
};

// The active pane of the window shows `folder` (compared by path keys).
bool showsFolder(BrowserState& window, const QByteArray& folder);

// A copy or move transfer of the window (fileops/tasks/transfertask.h).
void transfer(BrowserState& window, TransferRequest request);

}  // namespace brindlex
