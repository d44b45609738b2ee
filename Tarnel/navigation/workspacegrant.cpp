// SPDX-License-Identifier: GPL-3.0-or-later
// Collaboration actions of the sidebar.
#include "navigation/workspacegrant.h"

#include "collabstore/collaborationstore.h"

namespace brindlex {

// Thin forwarding calls between the sidebar and a collaboration store: records become Qt strings
// and raw path bytes on the way out, while granting, removing and reading the last error go
// straight to the store handed in.
CollaborationStore& sharedCollaboration() { return CollaborationStore::shared(); }

QList<WorkspaceRow> workspaceRows(const CollaborationStore& store) {
    QList<WorkspaceRow> out;
    for (const Workspace& w : store.workspaces())
        out.append({QString::fromStdString(w.id), QString::fromStdString(w.name), QByteArray::fromStdString(w.path)});
    return out;
}

// The connection ends when either the store or context is destroyed, so f may use context's
// object; the returned handle allows an earlier disconnect.
QMetaObject::Connection onWorkspacesChanged(CollaborationStore& store, QObject* context, std::function<void()> f) {
    return QObject::connect(&store, &CollaborationStore::workspacesChanged, context, std::move(f));
}

QString collaborationError(const CollaborationStore& store) { return store.lastError(); }

bool grantWorkspace(CollaborationStore& store, const QByteArray& folder) { return store.grant(folder); }

bool revokeWorkspace(CollaborationStore& store, const QString& id) { return store.remove(id); }

}  // namespace brindlex
