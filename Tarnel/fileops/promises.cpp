// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/promises.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <set>
#include <thread>
#include <unistd.h>

#include <QFile>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/primitives.h"

namespace brindlex {

namespace {

// Gathers file paths and error texts reported from other threads, lets a task's worker wait for
// them, and afterwards clears the folder they arrived in. accept() appends a report to one of two
// lists under a lock, and wait() polls their combined length, so a failed file counts towards the
// expected number just as a delivered one does. Once the intake is over, cleanUpStaging() works on
// the accepted paths and receivedActions() rewrites the recorded moves. Both accept() and
// cleanUpStaging() decide what belongs to the folder through isDirectChild().
QByteArray resolvedFolder(const QByteArray& folder) {
    const QByteArray standard = standardizedPath(folder);
    char buffer[PATH_MAX];
    // realpath() fails when the folder does not exist; the standardised spelling still gives the
    // caller something to compare.
    if (::realpath(standard.constData(), buffer)) return standardizedPath(QByteArray(buffer));
    return standard;
}

}  // namespace

std::vector<PromisedFileSourcePtr> readPromiseReceivers(const QMimeData*) { return {}; }
QStringList promiseDragTypes() { return {}; }

// A count below 1 becomes 1, so wait() cannot complete before anything was reported.
PromiseCollector::PromiseCollector(int expected, std::optional<QByteArray> staging)
    : expected_(expected < 1 ? 1 : expected), staging_(std::move(staging)) {}

void PromiseCollector::accept(std::optional<QByteArray> file, std::optional<QString> error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!file) {
        errors_ << (error ? *error : Lq("对方没有提供文件"));
        return;
    }
    // A path from elsewhere becomes an error instead of an accepted file. It still counts as a
    // report, so wait() does not stall on it.
    if (staging_ && !isDirectChild(*file, *staging_)) {
        errors_ << Lq("对方报回的「%@」不在接收位置，没有处理", QFile::decodeName(lastComponent(*file)));
        return;
    }
    urls_.push_back(*file);
}

// Takes the lock itself, and the mutex is not recursive, so code that already holds it must not
// call this.
int PromiseCollector::reports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(urls_.size()) + static_cast<int>(errors_.size());
}

std::vector<QByteArray> PromiseCollector::urls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return urls_;
}

QStringList PromiseCollector::errors() const {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
}

PromiseWait PromiseCollector::wait(FileTaskControl& control, double timeoutSeconds, double intervalSeconds) {
    using Clock = std::chrono::steady_clock;
    control.setItemsTotal(expected_);
    auto lastChange = Clock::now();
    // Starting at -1 makes the first pass register a change even with 0 reports. Later, going from
    // seen 1 to done 3 calls finishItem() twice, for i = 1 and 2.
    int seen = -1;
    if (control.isCancelled()) return PromiseWait::cancelled;
    const auto timeout = std::chrono::duration<double>(timeoutSeconds);
    const auto interval = std::chrono::duration<double>(intervalSeconds);
    for (;;) {
        const int done = reports();
        if (done != seen) {
            lastChange = Clock::now();
            // The control counts finished items one by one.
            for (int i = seen < 0 ? 0 : seen; i < done; ++i) control.finishItem();
            seen = done;
        }
        if (done >= expected_) return PromiseWait::complete;
        // The limit runs from the last new report, not from the start: with a timeout of 30 s, a
        // report every 20 s keeps the wait going.
        if (Clock::now() - lastChange > timeout) return PromiseWait::timedOut;
        std::this_thread::sleep_for(interval);
        if (control.isCancelled()) return PromiseWait::cancelled;
    }
}

bool isDirectChild(const QByteArray& item, const QByteArray& folder) {
    const QByteArray standard = standardizedPath(item);
    const QByteArray name = lastComponent(standard);
    if (name.isEmpty() || name == "." || name == ".." || name == "/") return false;
    // Resolves the parent and not the item, so a link counts by the place where it lies and not by
    // its target.
    return pathKey(resolvedFolder(parentPath(standard))) == pathKey(resolvedFolder(folder));
}

std::vector<QByteArray> cleanUpStaging(const QByteArray& staging, const std::vector<QByteArray>& received,
                                       const std::vector<FileFailure>& keeping) {
    std::set<QByteArray> kept;
    // Compared by path key, as isDirectChild() does, so both tests judge paths alike.
    for (const FileFailure& f : keeping) kept.insert(pathKey(f.url));
    std::vector<QByteArray> outside;
    for (const QByteArray& file : received) {
        if (!itemExists(file)) continue;  // moved out
        if (kept.count(pathKey(file))) continue;
        if (isDirectChild(file, staging)) {
            (void)FileOps::trashItem(file);
            continue;
        }
        outside.push_back(file);
    }
    ::rmdir(staging.constData());  // only when empty
    return outside;
}

std::vector<FileAction> receivedActions(std::vector<FileAction> actions) {
    for (FileAction& a : actions) {
        // Other kinds pass through unchanged. A converted move keeps its from, to and identity but
        // drops the size, time and tag details.
        if (a.kind != UndoKind::move) continue;
        a.kind = UndoKind::copy;
        a.size.reset();
        a.mtime.reset();
        a.tagsBefore.reset();
        a.tagsAfter.reset();
    }
    return actions;
}

}  // namespace brindlex
