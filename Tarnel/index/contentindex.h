// SPDX-License-Identifier: GPL-3.0-or-later
// ContentIndex: the observable model of the local content index (QtCore,
// main thread). It owns the on/off setting and the indexed folders (user
// defaults "contentIndexEnabled", "contentIndexPaths",
// "contentIndexLastIndexedAt"), opens the database
// ($XDG_DATA_HOME/Brindlex/content-index.sqlite) on its own thread, runs
// full passes and change passes on the "brindlex.index" pool, watches the
// folders and answers content searches.
//
// Rules it keeps:
//  - every property signals only on a real change;
//  - work off the main thread hands back with postToMain through a QPointer,
//    and each result carries the generation it was started with
//    (`scanGeneration`, `applyGeneration`): a superseded one changes nothing;
//  - a full pass waits for the change pass that runs when it starts, and a
//    change pass starts only while no full pass runs;
//  - clear() and removeRoot() cancel both passes and wait for them before
//    they delete, so no late write leaves a row under no root;
//  - a failure shows in lastError; a failed search is an empty result.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "index/eventplanner.h"
#include "index/indexdb.h"
#include "index/pipeline.h"

namespace platform {
class Defaults;
class TreeWatcher;
}  // namespace platform

namespace brindlex {

class IndexStore;

class ContentIndex : public QObject {
    Q_OBJECT
public:
    // One content-search hit.
    struct SearchResult {
        QByteArray id;  // the path
        QByteArray path;
        QString name;
        QString directory;
        QDateTime modified;
        std::int64_t size = 0;
        QString source;
        QString snippet;
    };

    // The process's instance (standard defaults, the application folder).
    static ContentIndex& shared();
    // Reads the settings and starts nothing. No database file: the
    // application folder's; no roots: the stored ones, else the defaults.
    ContentIndex(platform::Defaults& defaults, std::optional<std::filesystem::path> databaseFile = std::nullopt,
                 std::optional<QList<QByteArray>> roots = std::nullopt, QObject* parent = nullptr);
    ~ContentIndex() override;

    bool enabled() const { return enabled_; }
    const QList<QByteArray>& roots() const { return roots_; }
    bool isIndexing() const { return isIndexing_; }
    double progress() const { return progress_; }
    std::int64_t indexedCount() const { return indexedCount_; }
    const std::optional<QDateTime>& lastIndexedAt() const { return lastIndexedAt_; }
    const QString& lastError() const { return lastError_; }
    const std::filesystem::path& databaseFile() const { return databaseFile_; }

    void start();
    void stop();
    void setEnabled(bool on);
    // A folder path (bytes); a missing one or one already listed changes
    // nothing.
    void addRoot(const QByteArray& folder);
    void removeRoot(const QByteArray& folder);
    void requestRescan();
    void clear();
    // The hits for a query in relevance order; `done` runs on the main
    // thread (an empty list when off, on an empty query or a failure).
    void search(const QString& query, int limit, std::function<void(QList<SearchResult>)> done,
                std::stop_token stop = {});
    // The two prefixes indexing and watching leave alone: the database file
    // (and its companions) and the configuration folder.
    std::vector<std::string> excludedPaths() const;

    // The default folders: the download folder, then the desktop, each when
    // it exists and is not the home folder.
    static QList<QByteArray> defaultRoots();

    // For tests: the clock of the drain's debounce, the pipeline's hooks, and
    // the state of the change scheduling.
    void setPipelineHooksForTesting(PipelineHooks hooks);
    void setDrainDelayForTesting(int milliseconds) { drainDelayMs_ = milliseconds; }
    std::size_t watcherCountForTesting() const { return watchers_.size(); }
    bool passRunningForTesting() const { return bool(scanTask_) || bool(applyTask_); }
    std::size_t pendingPathCountForTesting() const { return pendingPaths_.size(); }
    bool pendingFullRescanForTesting() const { return pendingFullRescan_; }
    int fullPassesStartedForTesting() const { return fullPassesStarted_; }
    int changePassesStartedForTesting() const { return changePassesStarted_; }
    // Hands a plan to the model as a watcher's would be.
    void handlePlan(const ContentIndexEventPlanner::Plan& plan);

signals:
    void enabledChanged();
    void rootsChanged();
    void isIndexingChanged();
    void progressChanged();
    void indexedCountChanged();
    void lastIndexedAtChanged();
    void lastErrorChanged();

private:
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;

    void setIsIndexing(bool v);
    void setProgress(double v);
    void setIndexedCount(std::int64_t v);
    void setLastError(const QString& v);
    void setLastIndexedAt(std::optional<QDateTime> v);
    void saveRoots();
    void openDatabase(std::function<void(std::shared_ptr<IndexStore>)> then);
    void startFullScan(std::shared_ptr<IndexStore> store);
    void finishFullScan(const PassOutcome& outcome, std::uint64_t generation);
    void reportProgress(double fraction, std::int64_t count, std::uint64_t generation);
    void rescan();
    void startWatching();
    void stopWatching();
    void noteRefusedWatches();
    void scheduleDrain();
    void drainPending();
    void finishApply(const ApplyResult& result, std::uint64_t generation);
    void takeStoreNote();
    // Runs `then` on the main thread once every task has ended.
    void whenEnded(std::vector<TaskPtr> tasks, std::function<void()> then);
    TaskPtr runTask(std::function<void(std::stop_token)> body);

    platform::Defaults& defaults_;
    std::filesystem::path databaseFile_;
    bool enabled_ = false;
    QList<QByteArray> roots_;
    bool isIndexing_ = false;
    double progress_ = 0;
    std::int64_t indexedCount_ = 0;
    std::optional<QDateTime> lastIndexedAt_;
    QString lastError_;

    std::shared_ptr<IndexStore> store_;
    bool storeOpen_ = false;
    std::vector<std::function<void(std::shared_ptr<IndexStore>)>> openWaiters_;
    std::vector<TaskPtr> live_;  // every pass not yet ended, cancelled ones too
    TaskPtr scanTask_;
    TaskPtr applyTask_;
    std::shared_ptr<int> rescanTimer_;  // identifies the running debounce
    bool started_ = false;
    std::uint64_t scanGeneration_ = 0;
    std::uint64_t applyGeneration_ = 0;
    std::map<std::string, std::uint32_t> pendingPaths_;
    bool pendingFullRescan_ = false;
    int drainDelayMs_ = 2000;
    std::vector<std::unique_ptr<platform::TreeWatcher>> watchers_;
    // Why some folders are not watched (a refused watch); shown until the
    // watches are made again.
    QString watchNote_;
    std::shared_ptr<PipelineHooks> hooks_;
    int fullPassesStarted_ = 0;
    int changePassesStarted_ = 0;
};

}  // namespace brindlex
