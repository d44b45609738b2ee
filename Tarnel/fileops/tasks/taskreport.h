// SPDX-License-Identifier: GPL-3.0-or-later
// What the file tasks share: the failure report of one task, the host a
// later step (a retry) should talk to, and where a Trash begins in a path.
// Main thread, except the trash tests, which are pure.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fileops/records.h"
#include "fileops/taskhost.h"

namespace brindlex {

// Hands the failures to the quit flow's list and shows them in a report on
// the window the task centre picks (the asking one while it is there).
void reportFailures(const TaskHostPtr& host, const QString& title, const std::vector<FileFailure>& failures,
                    std::function<void()> retry = {});
// The host itself while its window exists, else the one the centre picks.
TaskHostPtr liveHost(const TaskHostPtr& host);
// The failures' URLs that a retry may take again.
std::vector<QByteArray> retryableURLs(const std::vector<FileFailure>& failures);

// The index of the trash folder among a path's components: the last
// component of the home trash ($XDG_DATA_HOME/Trash), of "$topdir/.Trash/$uid"
// or of "$topdir/.Trash-$uid"; none when the path lies in no trash.
std::optional<int> freedesktopTrashIndex(const QList<QByteArray>& components);

namespace ItemActions {
// The path is a trash folder or lies inside one.
bool atOrInsideTrash(const QByteArray& path);
// The path lies inside a trash folder (the trash folder itself does not).
bool insideTrash(const QByteArray& path);
}  // namespace ItemActions

}  // namespace brindlex
