// SPDX-License-Identifier: GPL-3.0-or-later
// CollaborationStore: the workspaces the user authorised for outside agents
// and the 30 newest transactions of the shared journal, as the core's files
// held them at the last reload(). Persists nothing of its own; failures of
// the core go into lastError and never leave the store. Main thread only.
#pragma once

#include <vector>

#include <QObject>
#include <QString>

#include "brindlex/records.h"

namespace brindlex {

class CollaborationStore : public QObject {
    Q_OBJECT
public:
    // Created on first use and reloaded before the first caller gets it.
    static CollaborationStore& shared();

    const std::vector<Workspace>& workspaces() const { return workspaces_; }
    void setWorkspaces(std::vector<Workspace> v);
    // Newest first.
    const std::vector<Transaction>& transactions() const { return transactions_; }
    void setTransactions(std::vector<Transaction> v);
    const QString& lastError() const { return lastError_; }
    void setLastError(const QString& v);

    // Re-reads the registry and the journal; never fails to its caller.
    void reload();
    // Authorises a folder (the one a folder chooser gave); on success the
    // store reloads, else lastError says why and the registry is untouched.
    bool grant(const QByteArray& folder);
    // Withdraws a workspace by its id; the same outcome rule as grant().
    bool remove(const QString& id);
    int reloadCount() const { return reloadCount_; }

signals:
    void workspacesChanged();
    void transactionsChanged();
    void lastErrorChanged();

private:
    std::vector<Workspace> workspaces_;
    std::vector<Transaction> transactions_;
    QString lastError_;
    int reloadCount_ = 0;
};

}  // namespace brindlex
