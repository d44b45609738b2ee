// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/windowtaskhost.h"

#include <QFile>

#include "ai/cache/scenariocache.h"
#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/apphooks.h"
#include "fileops/conflictrequest.h"
#include "fileops/tasksheetstate.h"
#include "fileops/undojournal.h"

namespace brindlex {

namespace {

// Keeps the window's host alive as long as the window: a child object.
class HostHolder : public QObject {
public:
    // As a child of the window it is deleted with it and drops its share of the host; a running
    // task that holds another share keeps the host until it ends.
    HostHolder(BrowserState& window, std::shared_ptr<WindowTaskHost> host) : QObject(&window), host(std::move(host)) {}
    std::shared_ptr<WindowTaskHost> host;
};

}  // namespace

std::shared_ptr<WindowTaskHost> WindowTaskHost::of(BrowserState& window) {
    std::shared_ptr<WindowTaskHost> host;
    // Finds the host made earlier among the window's children. HostHolder has no Q_OBJECT, so
    // dynamic_cast is needed where qobject_cast would not do.
    for (QObject* child : window.children())
        if (auto* holder = dynamic_cast<HostHolder*>(child)) host = holder->host;
    if (!host) {
        host = std::make_shared<WindowTaskHost>(window);
        // Owned by the window through the QObject parent, so nothing here deletes it.
        new HostHolder(window, host);
    }
    // Refreshed on every call, so the host keeps the journal the window uses now.
    host->journal_ = &window.journal();
    return host;
}

WindowTaskHost::WindowTaskHost(BrowserState& window) : window_(&window), journal_(&window.journal()) {}

// The first test matters: with the window gone and no active window both pointers would be null
// and compare equal.
bool WindowTaskHost::isActive() const { return window_ && AppHooks::shared().active.data() == window_.data(); }

void WindowTaskHost::setStatus(const QString& text) {
    if (window_) window_->setStatus(text);
}

void WindowTaskHost::showReport(std::shared_ptr<const FileTaskReport> report) {
    if (window_) window_->setTaskReport(std::move(report));
}

void WindowTaskHost::reloadPanes() {
    if (window_) window_->reloadPanes();
}

QByteArray WindowTaskHost::activeFolder() const {
    if (!window_) return {};
    PaneState* pane = window_->activePane();
    return pane ? pane->current() : QByteArray();
}

bool showsFolder(BrowserState& window, const QByteArray& folder) {
    PaneState* pane = window.activePane();
    return pane && samePlace(pane->current(), folder);
}

void WindowTaskHost::select(const QByteArray& folder, const QList<QByteArray>& items, bool rename) {
    // showsFolder() is true only with an active pane, which is why the next line can use the pane
    // untested.
    if (!window_ || items.isEmpty() || !showsFolder(*window_, folder)) return;
    window_->activePane()->select(QSet<QByteArray>(items.begin(), items.end()));
    if (!rename) return;
    // Only the first item is renamed inline, even when several are selected; the text is filled in
    // before editing starts.
    window_->setRenameText(QFile::decodeName(lastComponent(items.first())));
    window_->setEditingRename(items.first());
}

void WindowTaskHost::ask(std::shared_ptr<ConflictRequest> request) {
    // Without a window nobody can answer, so the request is finished at once with no resolution
    // and its asker is not left waiting.
    if (!window_) return request->finish(std::nullopt);
    window_->taskSheets().enqueue(std::move(request));
}

UndoJournal& WindowTaskHost::journal() {
    // Follows the window's current journal while there is a window; afterwards the last one seen
    // is used.
    if (window_) journal_ = &window_->journal();
    return journal_ ? *journal_ : UndoJournal::shared();
}

void WindowTaskHost::itemsMoved(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
    // A window without a scenarioStore has no cached analysis to carry over to the new paths.
    if (!window_ || !window_->scenarioStore) return;
    for (const auto& [from, to] : pairs) window_->scenarioStore->move(from.toStdString(), to.toStdString());
}

void transfer(BrowserState& window, TransferRequest request) {
    brindlex::transfer(WindowTaskHost::of(window), std::move(request));
}

}  // namespace brindlex
