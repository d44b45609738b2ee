// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/archiveactions.h"

#include <functional>
#include <memory>
#include <vector>

#include <QSet>
#include <QUuid>

#include "browser/pathutil.h"
#include "browser/records.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/archives.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"

namespace brindlex {

namespace {

// The texts of one kind of archive task.
struct TaskTexts {
    const char* title;
    const char* undoName;
    const char* done;       // "%@": the result's name
    const char* cancelled;
    const char* failed;     // "%@": the reason
    const char* reportTitle;
};
constexpr TaskTexts kCompressTexts{"正在压缩", "压缩", "已压缩为 %@", "已取消压缩", "压缩失败：%@", "压缩失败"};
constexpr TaskTexts kExtractTexts{"正在解压", "解压", "已解压到 %@", "已取消解压", "解压失败：%@", "解压失败"};

using Work = std::function<OpResult<QByteArray>(FileTaskControl&)>;
// Runs the action again through the window, while it exists.
using Again = std::function<void(BrowserState&)>;

void finish(BrowserState& window, const TaskTexts& texts, const QByteArray& source, const OpResult<QByteArray>& r,
            const Again& again) {
    if (r.ok()) {
        const QByteArray& result = r.value;
        window.reloadPanes();
        if (PaneState* pane = window.activePane(); pane && pane->current() == parentPath(result))
            pane->select(QSet<QByteArray>{result});
        const bool saved = window.recordUndo(Lq(texts.undoName), UndoKind::create, {{source, result}});
        window.setStatus(saved ? Lq(texts.done, QString::fromUtf8(lastComponent(result)))
                               : Lq("已完成，但撤销记录未能保存"));
        return;
    }
    if (r.error->kind == FileOpError::Kind::cancelled) {
        window.setStatus(Lq(texts.cancelled));
        return;
    }
    const QString reason = errorMessage(*r.error);
    window.setStatus(Lq(texts.failed, reason));
    const FileFailure failure{source, reason, std::nullopt, true};
    FileTaskCenter::shared().noteFailures({failure});
    auto report = std::make_shared<FileTaskReport>();
    report->id = QUuid::createUuid();
    report->title = Lq(texts.reportTitle);
    report->failures = {failure};
    QPointer<BrowserState> weak = &window;
    report->retry = [weak, again] {
        if (weak) again(*weak);
    };
    if (auto* host = qobject_cast<BrowserState*>(FileTaskCenter::shared().host(&window))) host->setTaskReport(report);
}

void start(BrowserState& window, const TaskTexts& texts, const QByteArray& source, Work work, Again again) {
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        Lq(texts.title), std::move(work), [weak, &texts, source, again](OpResult<QByteArray> r) {
            if (weak) finish(*weak, texts, source, r, again);
        });
}

}  // namespace

ArchiveActions::ArchiveActions(BrowserState& window) : window_(&window) {}

void ArchiveActions::compress(const QList<QByteArray>& paths) {
    if (!window_ || paths.isEmpty()) return;
    std::vector<QByteArray> items(paths.begin(), paths.end());
    start(
        *window_, kCompressTexts, items.front(),
        [items](FileTaskControl& c) { return FileOps::compressItems(items, &c); },
        [paths](BrowserState& w) { ArchiveActions(w).compress(paths); });
}

void ArchiveActions::extract(const QByteArray& archive) {
    if (!window_) return;
    start(
        *window_, kExtractTexts, archive,
        [archive](FileTaskControl& c) { return FileOps::extractArchive(archive, &c); },
        [archive](BrowserState& w) { ArchiveActions(w).extract(archive); });
}

std::optional<QString> ArchiveActions::archiveKind(const FileItem& item) {
    if (item.isDir) return std::nullopt;
    if (auto kind = FileOps::archiveKind(item.url)) return QString::fromLatin1(kind->suffix);
    return std::nullopt;
}

bool ArchiveActions::available(FileCommand command) { return unavailableReason(command).isEmpty(); }

QString ArchiveActions::unavailableReason(FileCommand command) {
    if (command != FileCommand::compress && command != FileCommand::extract) return {};
    return FileOps::archiveToolProblem(command == FileCommand::extract).value_or(QString());
}

}  // namespace brindlex
