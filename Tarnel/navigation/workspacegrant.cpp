// SPDX-License-Identifier: GPL-3.0-or-later
// Collaboration actions of the sidebar.
#include "navigation/workspacegrant.h"

#include <QFile>

#include "brindlex/registry.h"
#include "collabstore/collaborationstore.h"
#include "common/loctext.h"
#include "platform/text.h"

namespace brindlex {

CollaborationStore& sharedCollaboration() { return CollaborationStore::shared(); }

QList<WorkspaceRow> workspaceRows(const CollaborationStore& store) {
    QList<WorkspaceRow> out;
    for (const Workspace& w : store.workspaces())
        out.append({QString::fromStdString(w.id), QString::fromStdString(w.name), QByteArray::fromStdString(w.path)});
    return out;
}

QMetaObject::Connection onWorkspacesChanged(CollaborationStore& store, QObject* context, std::function<void()> f) {
    return QObject::connect(&store, &CollaborationStore::workspacesChanged, context, std::move(f));
}

QString collaborationError(const CollaborationStore& store) { return store.lastError(); }

bool grantWorkspace(CollaborationStore& store, const QByteArray& folder) {
    if (!platform::isValidUtf8(folder.toStdString())) {
        store.setLastError(Lq("「%@」的路径不是 UTF-8，暂时不能授权给协作", QFile::decodeName(folder)));
        return false;
    }
    const auto added = WorkspaceRegistry::shared().add(std::filesystem::path(folder.toStdString()));
    if (!added) {
        store.setLastError(QString::fromStdString(added.error().description()));
        return false;
    }
    store.reload();
    return true;
}

bool revokeWorkspace(CollaborationStore& store, const QString& id) {
    const auto removed = WorkspaceRegistry::shared().remove(id.toStdString());
    if (!removed) {
        store.setLastError(QString::fromStdString(removed.error().description()));
        return false;
    }
    store.reload();
    return true;
}

}  // namespace brindlex
