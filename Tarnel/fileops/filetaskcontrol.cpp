// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/filetaskcontrol.h"

#include <numeric>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "browser/pathutil.h"
#include "common/mainthread.h"

namespace brindlex {

// Keeps the state that a worker writes and the main thread reads. Each progress setter changes it
// under the lock and ends in publishLocked, which posts a delayed deliverProgress to the main
// thread; that takes one consistent copy and calls the hook unlocked. Cancelling publishes
// nothing: it raises a flag for the work to poll.
bool FileTaskControl::isCancelled() const {
    std::lock_guard<std::mutex> g(lock_);
    return cancelled_;
}

void FileTaskControl::cancel() {
    std::lock_guard<std::mutex> g(lock_);
    cancelled_ = true;
}

FileTaskProgress FileTaskControl::progress() const {
    std::lock_guard<std::mutex> g(lock_);
    return progress_;
}

std::int64_t FileTaskControl::bytesDone() const {
    std::lock_guard<std::mutex> g(lock_);
    return progress_.bytesDone;
}

void FileTaskControl::setTotals(std::int64_t items, const std::vector<std::int64_t>& sizes) {
    std::unique_lock<std::mutex> g(lock_);
    progress_.itemsTotal = items;
    progress_.bytesTotal = std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0});
    publishLocked(g);
}

void FileTaskControl::setItemsTotal(std::int64_t items) {
    std::unique_lock<std::mutex> g(lock_);
    progress_.itemsTotal = items;
    publishLocked(g);
}

void FileTaskControl::setBytesDone(std::int64_t bytes) {
    std::unique_lock<std::mutex> g(lock_);
    progress_.bytesDone = bytes;
    publishLocked(g);
}

// Returns the new count so the caller can pass it to itemFinished, which does not read the counter
// itself.
std::int64_t FileTaskControl::finishItem() {
    std::unique_lock<std::mutex> g(lock_);
    std::int64_t n = ++progress_.itemsDone;
    publishLocked(g);
    return n;
}

void FileTaskControl::setCurrentName(const QByteArray& path, std::optional<std::int64_t> bytesDone) {
    std::unique_lock<std::mutex> g(lock_);
    progress_.currentName = QFile::decodeName(lastComponent(path));
    if (bytesDone) progress_.bytesDone = *bytesDone;
    publishLocked(g);
}

void FileTaskControl::setOnProgress(ProgressHook hook) {
    std::lock_guard<std::mutex> g(lock_);
    onProgress_ = std::move(hook);
}

void FileTaskControl::setOnItemFinished(std::function<void(std::int64_t)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    onItemFinished_ = std::move(hook);
}

void FileTaskControl::setOnBytesCopied(std::function<void(std::int64_t)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    onBytesCopied_ = std::move(hook);
}

// The hook is copied under the lock and called after its release: the mutex is not recursive, so a
// hook that calls a setter here would otherwise deadlock.
void FileTaskControl::bytesCopied(std::int64_t bytes) {
    std::function<void(std::int64_t)> hook;
    {
        std::lock_guard<std::mutex> g(lock_);
        hook = onBytesCopied_;
    }
    if (hook) hook(bytes);
}

void FileTaskControl::itemFinished(std::int64_t itemsDone) {
    std::function<void(std::int64_t)> hook;
    {
        std::lock_guard<std::mutex> g(lock_);
        hook = onItemFinished_;
    }
    if (hook) hook(itemsDone);
}

void FileTaskControl::publishLocked(std::unique_lock<std::mutex>& lock) {
    // A burst shares one delivery: 1000 setBytesDone calls while one is pending schedule nothing
    // more, and the last value is what arrives.
    if (!onProgress_ || publishPending_) return;
    publishPending_ = true;
    lock.unlock();
    // Keeps the control alive until the timer fires; this needs a control owned by a shared_ptr,
    // which make() ensures.
    std::shared_ptr<FileTaskControl> self = shared_from_this();
    // Posted to the main thread, where the 0.05 s timer runs.
    postToMain([self] { QTimer::singleShot(50, QCoreApplication::instance(), [self] { self->deliverProgress(); }); });
}

void FileTaskControl::deliverProgress() {
    FileTaskProgress snapshot;
    ProgressHook hook;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Cleared in the same locked step as the copy, so a setter that comes later schedules a
        // new delivery and its value is not lost.
        publishPending_ = false;
        snapshot = progress_;
        hook = onProgress_;
    }
    if (hook) hook(snapshot);
}

}  // namespace brindlex
