// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/archivetasks.h"

#include <functional>
#include <vector>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/archives.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/undorecorder.h"

namespace brindlex {

namespace {

// The texts of one kind of archive task.
struct TaskTexts {
    // These are lookup keys, passed to Lq() or LqKey() at the moment of use.
    const char* title;
    const char* undoName;
    const char* done;       // "%@": the result's name
    const char* cancelled;
    const char* failed;     // "%@": the reason
    const char* reportTitle;
};
// The initialisers are matched to the fields by position, and all are plain strings, so a swapped
// pair would still compile.
constexpr TaskTexts kCompressTexts{"正在压缩", "压缩", "已压缩为 %@", "已取消压缩", "压缩失败：%@", "压缩失败"};
constexpr TaskTexts kExtractTexts{"正在解压", "解压", "已解压到 %@", "已取消解压", "解压失败：%@", "解压失败"};

using Work = std::function<OpResult<QByteArray>(FileTaskControl&)>;
// Runs the action again through a host.
using Again = std::function<void(const TaskHostPtr&)>;

void finish(const TaskHostPtr& host, const TaskTexts& texts, const QByteArray& source, const OpResult<QByteArray>& r,
            const Again& again) {
    if (r.ok()) {
        const QByteArray& result = r.value;
        // The undo entry records the result as created from the source. If it could not be saved,
        // the status says so in place of the success text, although the result exists.
        const bool saved = recordUndo(*host, LqKey(texts.undoName), UndoKind::create, {{source, result}});
        // The panes are listed again first, so that the new item can be there to select.
        host->reloadPanes();
        host->select(parentPath(result), {result});
        host->setStatus(saved ? Lq(texts.done, QString::fromUtf8(lastComponent(result))) : undoNotSavedText());
        return;
    }
    // A cancel was the user's own wish: it gets a status text but no failure report and no retry.
    if (r.error->kind == FileOpError::Kind::cancelled) {
        host->setStatus(Lq(texts.cancelled));
        return;
    }
    const QString reason = errorMessage(*r.error);
    host->setStatus(Lq(texts.failed, reason));
    // The retry looks up its host when it is run, not now, because this window may have gone by
    // then.
    reportFailures(host, Lq(texts.reportTitle), {FileFailure{source, reason, std::nullopt, true}},
                   [host, again] { again(liveHost(host)); });
}

// The completion keeps a reference to texts and runs after this function has returned, so callers
// must pass an object that outlives the task, as the two constants above do.
void start(const TaskHostPtr& host, const TaskTexts& texts, const QByteArray& source, Work work, Again again) {
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        Lq(texts.title), std::move(work),
        [host, &texts, source, again](OpResult<QByteArray> r) { finish(host, texts, source, r, again); });
}

}  // namespace

void compressTask(const TaskHostPtr& host, const QList<QByteArray>& paths) {
    // front() below needs at least one item.
    if (paths.isEmpty()) return;
    std::vector<QByteArray> items(paths.begin(), paths.end());
    // The first path stands for the whole selection in the undo entry and in a failure. With three
    // paths, a failure names the first, but the retry compresses all three.
    start(
        host, kCompressTexts, items.front(), [items](FileTaskControl& c) { return FileOps::compressItems(items, &c); },
        [paths](const TaskHostPtr& h) { compressTask(h, paths); });
}

void extractTask(const TaskHostPtr& host, const QByteArray& archive) {
    start(
        host, kExtractTexts, archive, [archive](FileTaskControl& c) { return FileOps::extractArchive(archive, &c); },
        [archive](const TaskHostPtr& h) { extractTask(h, archive); });
}

std::optional<QString> archiveKindOf(const QByteArray& path, bool isDir) {
    // A folder is never an archive, even when its name ends like one.
    if (isDir) return std::nullopt;
    if (auto kind = FileOps::archiveKind(path)) return QString::fromLatin1(kind->suffix);
    return std::nullopt;
}

QString archiveUnavailableReason(FileCommand command) {
    if (command != FileCommand::compress && command != FileCommand::extract) return {};
    // An empty text means that no problem was found, which is also the answer for commands that
    // have nothing to do with archives.
    return FileOps::archiveToolProblem(command == FileCommand::extract).value_or(QString());
}

}  // namespace brindlex
