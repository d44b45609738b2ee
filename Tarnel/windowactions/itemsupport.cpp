// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/itemsupport.h"

#include <QFile>
#include <QUuid>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "windowactions/appfileactions.h"

namespace brindlex::ItemActions {

namespace {

// The trash folder's index among the path's components and their count.
std::pair<std::optional<int>, int> trashPosition(const QByteArray& path) {
    // Empty parts are skipped, so the leading slash and doubled slashes shift neither the index
    // nor the count: "/a//b" counts as two components.
    QList<QByteArray> components;
    for (const QByteArray& p : pathKey(standardizedPath(path)).split('/'))
        if (!p.isEmpty()) components << p;
    return {freedesktopTrashIndex(components), static_cast<int>(components.size())};
}

}  // namespace

bool atOrInsideTrash(const QByteArray& path) { return trashPosition(path).first.has_value(); }

bool insideTrash(const QByteArray& path) {
    const auto [index, count] = trashPosition(path);
    // The index counts from zero. With the trash folder at index 3, a count of 4 is that folder
    // itself (3 + 1 < 4 fails), while a count of 5 is an item in it.
    return index && *index + 1 < count;
}

void reportFailures(BrowserState& window, const QString& title, const std::vector<FileFailure>& failures,
                    std::function<void()> retry) {
    if (failures.empty()) return;
    // The failures are noted first, so they are kept even when no window can show the report.
    FileTaskCenter::shared().noteFailures(failures);
    auto report = std::make_shared<FileTaskReport>();
    report->id = QUuid::createUuid();
    report->title = title;
    report->failures = failures;
    report->retry = std::move(retry);
    QObject* host = FileTaskCenter::shared().host(&window);
    // The host may be another window than the one passed in. When it is no BrowserState, or null,
    // the report is dropped.
    if (auto* hostWindow = qobject_cast<BrowserState*>(host)) hostWindow->setTaskReport(report);
}

bool showsFolder(BrowserState& window, const QByteArray& folder) {
    PaneState* pane = window.activePane();
    // Both paths go through the same normalisation, so two spellings of one folder compare equal.
    // Without an active pane the answer is false.
    return pane && pathKey(standardizedPath(pane->current())) == pathKey(standardizedPath(folder));
}

void selectNewItem(BrowserState& window, const QByteArray& folder, const QByteArray& item, bool rename) {
    // A true answer also proves that there is an active pane, which the next line dereferences
    // unchecked.
    if (!showsFolder(window, folder)) return;
    window.activePane()->select({item});
    if (!rename) return;
    // The text is set before the edit opens, so whatever reacts to the edit's start finds this
    // item's name and not an earlier one.
    window.setRenameText(QFile::decodeName(lastComponent(item)));
    window.setEditingRename(item);
}

}  // namespace brindlex::ItemActions
