// SPDX-License-Identifier: GPL-3.0-or-later
#include "collabstore/collaborationstore.h"

#include <algorithm>

#include "brindlex/core.h"
#include "brindlex/registry.h"
#include "common/observed.h"

namespace brindlex {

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
    emit transactionsChanged();
}

void CollaborationStore::setLastError(const QString& v) {
    assignAndNotify(this, lastError_, v, &CollaborationStore::lastErrorChanged);
}

void CollaborationStore::reload() {
    ++reloadCount_;
    auto list = WorkspaceRegistry::shared().list();
    if (!list) {
        setLastError(QString::fromStdString(list.error().description()));
        return;
    }
    setWorkspaces(list.value());
    auto recent = BrindlexCore::recentHistory(30);
    if (!recent) {
        setLastError(QString::fromStdString(recent.error().description()));
        return;
    }
    std::vector<Transaction> newestFirst = recent.value();
    std::reverse(newestFirst.begin(), newestFirst.end());
    setTransactions(std::move(newestFirst));
    setLastError(QString());
}

}  // namespace brindlex
