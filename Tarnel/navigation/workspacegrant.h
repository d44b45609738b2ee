// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's collaboration actions, apart from the window model's
// headers (the core's records and the browser's do not meet in one file):
// the authorised workspaces as rows, authorising a folder and removing an
// authorisation. Failures go to the collaboration store's lastError. A
// folder whose path is not UTF-8 is refused: workspaces.json keeps text and
// would name another folder. Main thread.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>

class QObject;

namespace brindlex {

class CollaborationStore;

struct WorkspaceRow {
    QString id;
    QString name;
    QByteArray folder;
};

CollaborationStore& sharedCollaboration();
QList<WorkspaceRow> workspaceRows(const CollaborationStore& store);
QMetaObject::Connection onWorkspacesChanged(CollaborationStore& store, QObject* context, std::function<void()> f);
QString collaborationError(const CollaborationStore& store);
// True when the folder was added (the store reloaded).
bool grantWorkspace(CollaborationStore& store, const QByteArray& folder);
bool revokeWorkspace(CollaborationStore& store, const QString& id);

}  // namespace brindlex
