// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/promiseintake.h"

#include <cerrno>
#include <mutex>
#include <fcntl.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/placement.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/tasks/transfertask.h"
#include "platform/fs.h"

namespace brindlex {

namespace {

// Promised files arrive through callbacks, so the work is split into asking, waiting and moving.
// The staging folder is made first, then the senders are started with a shared collector, and a
// task waits on that collector and returns an Intake snapshot. The completion sorts the reported
// paths into accepted and failed ones and starts a transfer out of staging for the accepted ones.
// Each way out of the completion leads to the staging cleanup, directly or once the transfer has
// finished.
struct Intake {
    PromiseWait wait = PromiseWait::complete;
    std::vector<QByteArray> urls;
    QStringList errors;
};

FileFailure intakeFailure(const QByteArray& target, const QString& reason) {
    return FileFailure{target, reason, std::nullopt, false};
}

void finishIntake(const TaskHostPtr& host, const Intake& intake, const QByteArray& staging, const QByteArray& target) {
    std::vector<FileFailure> failures;
    for (const QString& e : intake.errors) failures.push_back(intakeFailure(target, e));
    std::vector<QByteArray> accepted;
    for (const QByteArray& url : intake.urls) {
        // A sender may report any path. Only a file directly inside the staging folder is taken,
        // so a path elsewhere is neither moved nor handed to the cleanup; it becomes a failure
        // that shows just its name.
        if (isDirectChild(url, staging)) accepted.push_back(url);
        else
            failures.push_back(intakeFailure(
                target, Lq("对方报回的「%@」不在接收位置，没有处理", QFile::decodeName(lastComponent(url)))));
    }
    // A cancel is checked before anything is moved: files that already arrived go to the cleanup,
    // and the failures gathered so far are not reported.
    if (intake.wait == PromiseWait::cancelled) {
        cleanUpStaging(staging, accepted, {});
        host->setStatus(Lq("已取消接收"));
        return;
    }
    // A timeout does not end the intake. If 3 of 5 files arrived, those 3 are still moved in and
    // the timeout is added as one failure.
    if (intake.wait == PromiseWait::timedOut)
        failures.push_back(intakeFailure(target, Lq("对方一直没有写出文件，已停止等待")));
    const QString label = Lq("拖入");
    // Without an accepted file no transfer runs, so the report and the cleanup have to happen
    // here.
    if (accepted.empty()) {
        reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", label, 0LL, static_cast<long long>(failures.size())),
                       failures);
        cleanUpStaging(staging, accepted, {});
        return;
    }
    // The files already arrived: a window that went still takes them in.
    TransferRequest request;
    // Each file keeps the name the sender gave it; only the folder part changes from staging to
    // the target.
    for (const QByteArray& url : accepted) request.entries.push_back({url, childPath(target, lastComponent(url)), false});
    request.mode = TransferMode::move;
    request.destination = target;
    request.undoName = LqKey("拖入");
    request.reportLabel = label;
    // The results are selected only if the active pane shows the target at this moment; the user
    // may have moved on during the wait.
    request.selectResults = samePlace(host->activeFolder(), target);
    request.doneMessage = [](long long n) { return Lq("已拖入 %lld 项", n); };
    // Handed to the transfer so that intake failures and move failures are told together.
    request.earlierFailures = failures;
    request.actionsTransform = receivedActions;
    // The cleanup has to wait for the transfer, which reads from the staging folder, and needs its
    // failures to know which files did not move.
    request.finished = [staging, accepted](const FileTaskOutcome& outcome) {
        cleanUpStaging(staging, accepted, outcome.failures);
    };
    transfer(liveHost(host), std::move(request));
}

}  // namespace

void receivePromisedFiles(const TaskHostPtr& host, const std::vector<PromisedFileSourcePtr>& sources,
                          const QByteArray& target, PromiseIntakeTiming timing) {
    if (sources.empty()) return;
    const QByteArray staging = FileOps::hiddenTemporary(target, "promise");
    // Mode 0700 keeps other users out of the folder while files arrive. mkdirat fails if the name
    // is already taken, so an existing folder is not reused.
    if (platform::fsSyscalls().mkdirat(AT_FDCWD, staging.constData(), 0700) != 0) {
        const QString message = errorMessage(FileOpError::posix(errno));
        host->setStatus(Lq("无法接收拖入的内容：%@", message));
        reportFailures(host, Lq("无法接收拖入的内容"), {FileFailure{target, message, std::nullopt, true}});
        return;
    }
    int expected = 0;
    // Summed before any sender starts, because the collector needs the total: sources promising 2
    // and 3 files give 5 expected reports.
    for (const PromisedFileSourcePtr& s : sources) expected += s->promisedFileCount();
    auto collector = std::make_shared<PromiseCollector>(expected, staging);
    // One report at a time, whichever thread a sender reports on.
    auto serial = std::make_shared<std::mutex>();
    // The callbacks share ownership of the collector and the mutex, so a report that comes after
    // the wait has ended still finds both alive.
    for (const PromisedFileSourcePtr& s : sources)
        s->receiveFiles(staging, [collector, serial](std::optional<QByteArray> file, std::optional<QString> error) {
            std::lock_guard<std::mutex> guard(*serial);
            collector->accept(std::move(file), std::move(error));
        });
    // The body keeps the sources as well, so they are not released while the wait goes on.
    FileTaskCenter::shared().run<Intake>(
        Lq("正在接收"),
        [sources, collector, timing](FileTaskControl& control) {
            Intake intake;
            intake.wait = collector->wait(control, timing.idleTimeout, timing.interval);
            intake.urls = collector->urls();
            intake.errors = collector->errors();
            return intake;
        },
        [host, staging, target](Intake intake) { finishIntake(host, intake, staging, target); });
}

}  // namespace brindlex
