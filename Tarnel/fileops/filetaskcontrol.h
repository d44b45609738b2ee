// SPDX-License-Identifier: GPL-3.0-or-later
// FileTaskControl: what one file task's worker and the main thread share,
// under one lock: the cancel flag, the latest progress, and the hooks. Every
// setter coalesces delivery: at most one snapshot reaches `onProgress` on the
// main thread per 0.05 s, always carrying the newest values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace brindlex {

struct FileTaskProgress {
    std::int64_t itemsDone = 0;
    std::int64_t itemsTotal = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    QString currentName;
    bool operator==(const FileTaskProgress&) const = default;
};

class FileTaskControl : public std::enable_shared_from_this<FileTaskControl> {
public:
    using ProgressHook = std::function<void(const FileTaskProgress&)>;

    static std::shared_ptr<FileTaskControl> make() { return std::shared_ptr<FileTaskControl>(new FileTaskControl); }

    // The cancel flag; it only goes from false to true.
    bool isCancelled() const;
    void cancel();

    FileTaskProgress progress() const;
    std::int64_t bytesDone() const;

    void setTotals(std::int64_t items, const std::vector<std::int64_t>& sizes);
    void setItemsTotal(std::int64_t items);
    void setBytesDone(std::int64_t bytes);
    std::int64_t finishItem();
    // currentName = the path's last component; with bytesDone in the same
    // locked step when given.
    void setCurrentName(const QByteArray& path, std::optional<std::int64_t> bytesDone = std::nullopt);

    // Installed by the task centre; receives snapshots on the main thread.
    void setOnProgress(ProgressHook hook);
    // Optional hooks of the batch operations and the copy primitive.
    void setOnItemFinished(std::function<void(std::int64_t)> hook);
    void setOnBytesCopied(std::function<void(std::int64_t)> hook);
    // Calls the bytes-copied hook (outside the lock) when one is set.
    void bytesCopied(std::int64_t bytes);
    void itemFinished(std::int64_t itemsDone);

    // The scheduled delivery, on the main thread.
    void deliverProgress();

private:
    FileTaskControl() = default;
    // Ends every setter: schedules one delivery unless one is pending.
    void publishLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex lock_;
    bool cancelled_ = false;
    FileTaskProgress progress_;
    bool publishPending_ = false;
    ProgressHook onProgress_;
    std::function<void(std::int64_t)> onItemFinished_;
    std::function<void(std::int64_t)> onBytesCopied_;
};

using FileTaskControlPtr = std::shared_ptr<FileTaskControl>;

}  // namespace brindlex
