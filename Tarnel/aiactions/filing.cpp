// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/filing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "fileops/placement.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "fileops/undorecorder.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

namespace {

// The text goes to the window's status, the reason only to telemetry.
struct FilingError {
    QString text;
    Telemetry::Reason reason = Telemetry::Reason::internal;
};

// Resolves links and dot parts to an absolute path. On failure errno still tells why, so callers
// read it before making another call.
std::optional<QByteArray> realPath(const QByteArray& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.constData(), buf)) return std::nullopt;
    return QByteArray(buf);
}

// Compares whole components by ending the prefix with a slash: "/w/ab" is not inside "/w/a". The
// root already ends in one and gets no second.
bool isInside(const QByteArray& path, const QByteArray& folder) {
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

FilingError posixError(int err) { return FilingError{posixMessage(err), Telemetry::reasonOfErrno(err)}; }

FilingError outside() {
    return FilingError{Lq("目标文件夹不在当前文件夹里"), Telemetry::Reason::invalidInput};
}

// Checks that the destination stays inside the active folder, then makes
// its missing folders one by one.
std::optional<FilingError> makeDestination(const FilingRequest& r) {
    // The active folder is resolved too, since a listing reached through a link would otherwise
    // never match the resolved destination.
    auto active = realPath(r.activeFolder);
    if (!active) return posixError(errno);
    QByteArray existing = r.destination;
    std::vector<QByteArray> missing;
    struct ::stat st;
    // Climbs to the deepest entry that exists. With only /w present, /w/a/b ends with existing =
    // /w and missing = {a, b}. lstat also counts a dangling link as existing, so it is not taken
    // for a missing folder; resolving it then fails.
    while (::lstat(existing.constData(), &st) != 0) {
        // Only a missing entry below the active folder lets the climb go on; it never goes above
        // that folder.
        if (errno != ENOENT || !isInside(existing, r.activeFolder) || existing == r.activeFolder) return posixError(errno);
        // Inserted in front because the climb meets the deepest name first, while parents must be
        // made before their children.
        missing.insert(missing.begin(), lastComponent(existing));
        existing = parentPath(existing);
    }
    auto resolved = realPath(existing);
    if (!resolved) return posixError(errno);
    // Checked before the first mkdir, so that a link leading out of the active folder causes no
    // folder to be made elsewhere.
    if (!isInside(*resolved, *active)) return outside();
    QByteArray folder = *resolved;
    for (const QByteArray& name : missing) {
        folder = childPath(folder, name);
        // Somebody else may have made the folder since the climb, so EEXIST is no failure here;
        // what really stands there is checked after the loop.
        if (::mkdir(folder.constData(), 0777) != 0 && errno != EEXIST) return posixError(errno);
    }
    // A link planted meanwhile in place of a made folder is caught here.
    auto made = realPath(r.destination);
    if (!made) return posixError(errno);
    if (!isInside(*made, *active)) return outside();
    // Catches a plain file at the destination, whether it was there from the start or hid behind
    // an accepted EEXIST.
    if (::stat(made->constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return posixError(ENOTDIR);
    return std::nullopt;
}

// The error has meaning only while target is empty.
struct FilingOutcome {
    std::optional<QByteArray> target;
    FilingError error;
};

FilingOutcome file(const FilingRequest& r) {
    if (auto e = makeDestination(r)) return {std::nullopt, *e};
    // Without a new name the raw bytes of the old one are kept, so a name that is not valid text
    // survives the move unchanged.
    const QByteArray name = r.name ? QFile::encodeName(*r.name) : lastComponent(r.file);
    // The free name is free only at the test: an item that takes it
    // meanwhile makes the exclusive move fail, and the next name is tried.
    OpStatus moved;
    // Each attempt asks for a free name again. Errors other than EEXIST would not go away with
    // another name and end the loop at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QByteArray target = FileOps::uniqueURL(r.destination, name);
        moved = FileOps::relocateItem(r.file, target, nullptr);
        if (moved) return {target, {}};
        if (!moved.error->isPosix(EEXIST)) break;
    }
    // The loop is left only after a failed move, so the error is set here.
    const FileOpError& e = *moved.error;
    return {std::nullopt, FilingError{errorMessage(e), e.kind == FileOpError::Kind::posix
                                                           ? Telemetry::reasonOfErrno(e.code)
                                                           : Telemetry::Reason::internal}};
}

}  // namespace

// The jobs hold the task host and a copy of the request, never the window reference, because the
// window may close while the move runs.
void performFiling(BrowserState& window, const FilingRequest& request, std::function<void()> done) {
    const TaskHostPtr host = WindowTaskHost::of(window);
    FileTaskCenter::shared().run<FilingOutcome>(
        Lq("正在移动"),
        [request](FileTaskControl&) {
            Telemetry::FlowTimer timer(Telemetry::Flow::fileMove);
            FilingOutcome outcome = file(request);
            const bool ok = outcome.target.has_value();
            Telemetry::send(Telemetry::Event::fileFiled("unknown", ok));
            if (ok)
                timer.finish(true);
            else
                timer.finish(false, outcome.error.reason);
            return outcome;
        },
        [host, request, done](FilingOutcome outcome) {
            if (!outcome.target) {
                host->setStatus(Lq("归档失败：%@", outcome.error.text));
            } else {
                // The undo entry needs the target really used, which can differ from the requested
                // name. When it cannot be saved, the status says that in place of the success
                // text, though the file has moved.
                const bool saved = recordUndo(*host, LqKey("归档"), UndoKind::move, {{request.file, *outcome.target}});
                host->reloadPanes();
                host->setStatus(saved ? Lq("已归入 %@", request.folderText) : undoNotSavedText());
            }
            if (done) done();
        });
}

}  // namespace brindlex
