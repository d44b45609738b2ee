// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/taskreport.h"

#include <unistd.h>

#include <QUuid>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "platform/trash.h"

namespace brindlex {

// Failures are first noted with the task centre and then shown on a window, so they are kept even
// when no window can show them. The path tests below work on components rather than on text, so a
// folder whose name merely begins like a trash folder does not match. Both tests share one
// position lookup and differ only in whether the trash folder itself counts.
void reportFailures(const TaskHostPtr& host, const QString& title, const std::vector<FileFailure>& failures,
                    std::function<void()> retry) {
    if (failures.empty()) return;
    FileTaskCenter::shared().noteFailures(failures);
    auto report = std::make_shared<FileTaskReport>();
    report->id = QUuid::createUuid();
    report->title = title;
    report->failures = failures;
    report->retry = std::move(retry);
    if (TaskHostPtr shown = FileTaskCenter::shared().host(host)) shown->showReport(report);
}

// The result can be null when the centre has no window to offer. Later steps call this at the
// moment they run, not when they are set up.
TaskHostPtr liveHost(const TaskHostPtr& host) {
    if (host && host->present()) return host;
    return FileTaskCenter::shared().host(host);
}

std::vector<QByteArray> retryableURLs(const std::vector<FileFailure>& failures) {
    std::vector<QByteArray> out;
    for (const FileFailure& f : failures)
        if (f.retryable) out.push_back(f.url);
    return out;
}

std::optional<int> freedesktopTrashIndex(const QList<QByteArray>& components) {
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
    const QList<QByteArray> home = QByteArray::fromStdString(platform::homeTrash().root.string()).split('/');
    QList<QByteArray> homeParts;
    for (const QByteArray& p : home)
        if (!p.isEmpty()) homeParts << p;
    // Scans from the root, so the outermost trash folder wins. For user id 1000, media, disk,
    // .Trash-1000, files, a gives 2.
    for (int i = 0; i < components.size(); ++i) {
        const QByteArray& c = components[i];
        if (c == ".Trash-" + uid) return i;
        // The id alone is an ordinary name; it counts only directly below .Trash, and i > 0 guards
        // the look back.
        if (c == uid && i > 0 && components[i - 1] == ".Trash") return i;
        // The home trash must match as a whole prefix, so another folder called Trash elsewhere is
        // not taken for it.
        if (i + 1 == homeParts.size() && components.mid(0, i + 1) == homeParts) return i;
    }
    return std::nullopt;
}

namespace ItemActions {

namespace {
// The trash folder's index among the path's components and their count.
std::pair<std::optional<int>, int> trashPosition(const QByteArray& path) {
    // Empty parts are dropped, so the leading slash adds no component and the indices start at the
    // first real name.
    QList<QByteArray> components;
    for (const QByteArray& p : pathKey(standardizedPath(path)).split('/'))
        if (!p.isEmpty()) components << p;
    return {freedesktopTrashIndex(components), static_cast<int>(components.size())};
}
}  // namespace

bool atOrInsideTrash(const QByteArray& path) { return trashPosition(path).first.has_value(); }

bool insideTrash(const QByteArray& path) {
    const auto [index, count] = trashPosition(path);
    // Something must follow the trash folder: at index 4, a count of 5 is the folder itself and
    // gives false, a count of 6 gives true.
    return index && *index + 1 < count;
}

}  // namespace ItemActions

}  // namespace brindlex
