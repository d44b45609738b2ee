// SPDX-License-Identifier: GPL-3.0-or-later
#include "collabstore/collaborationstore.h"

#include <algorithm>

#include "brindlex/core.h"
#include "brindlex/registry.h"
#include "common/loctext.h"
#include "common/observed.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace brindlex {

// Mirrors the core's workspaces and recent transactions in members whose changes are signalled.
// grant() and remove() change the registry first and then call reload(), so the lists always come
// from what the core reports and not from a local edit. lastError_ is shared by these calls, and
// reload() clears it only after both of its reads succeed.
CollaborationStore& CollaborationStore::shared() {
    static CollaborationStore* store = [] {
        auto* s = new CollaborationStore;  // kept for the life of the process
        s->reload();
        return s;
    }();
    return *store;
}

void CollaborationStore::setWorkspaces(std::vector<Workspace> v) {
    assignAndNotify(this, workspaces_, std::move(v), &CollaborationStore::workspacesChanged);
}

void CollaborationStore::setTransactions(std::vector<Transaction> v) {
    transactions_ = std::move(v);
    // The old and new lists are not compared, so this signals even when they are equal.
    emit transactionsChanged();
}

void CollaborationStore::setLastError(const QString& v) {
    assignAndNotify(this, lastError_, v, &CollaborationStore::lastErrorChanged);
}

void CollaborationStore::reload() {
    // Counts attempts, including those that fail below.
    ++reloadCount_;
    auto list = WorkspaceRegistry::shared().list();
    if (!list) {
        setLastError(QString::fromStdString(list.error().description()));
        // Both lists keep their earlier contents, and the journal is not read.
        return;
    }
    setWorkspaces(list.value());
    auto recent = BrindlexCore::recentHistory(30);
    if (!recent) {
        setLastError(QString::fromStdString(recent.error().description()));
        // The workspaces are already the new ones here, while the transactions stay as they were.
        return;
    }
    std::vector<Transaction> newestFirst = recent.value();
    std::reverse(newestFirst.begin(), newestFirst.end());
    setTransactions(std::move(newestFirst));
    setLastError(QString());
}

bool CollaborationStore::grant(const QByteArray& folder) {
    const std::string bytes = folder.toStdString();
    // The folder the core would store is the resolved one; both must stay
    // the same bytes through the registry's JSON.
    const auto resolved = platform::realPath(bytes);
    // When the path cannot be resolved, only the given bytes are really tested, and add() decides
    // about the folder.
    for (const std::string& p : {bytes, resolved ? resolved->string() : std::string()}) {
        if (platform::isValidUtf8(p)) continue;
        setLastError(Lq("路径不是有效的 UTF-8，不能授权为工作区：%@", QString::fromUtf8(p)));
        return false;
    }
    const auto added = WorkspaceRegistry::shared().add(std::filesystem::path(bytes));
    if (!added) {
        setLastError(QString::fromStdString(added.error().description()));
        return false;
    }
    reload();
    // True speaks for the registry change alone: the reload may have failed and set lastError_.
    return true;
}

bool CollaborationStore::remove(const QString& id) {
    const auto removed = WorkspaceRegistry::shared().remove(id.toStdString());
    if (!removed) {
        setLastError(QString::fromStdString(removed.error().description()));
        return false;
    }
    reload();
    return true;
}

}  // namespace brindlex
