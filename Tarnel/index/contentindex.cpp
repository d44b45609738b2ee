// SPDX-License-Identifier: GPL-3.0-or-later
// The content index model: settings, passes, change scheduling and search
// (the rules are in contentindex.h). States: off (not enabled); enabled and
// not started (at launch, after clear(), after a database that would not
// open); starting (opening, counting); scanning (a full pass); watching
// (started, change passes come and go).
#include "index/contentindex.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

#include "brindlex/loc.h"
#include "common/mainthread.h"
#include "common/observed.h"
#include "ai/readability.h"
#include "common/telemetry.h"
#include "index/indexstore.h"
#include "platform/defaults.h"
#include "platform/fs.h"
#include "platform/fswatch.h"
#include "platform/text.h"
#include "platform/xdgpaths.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnabledKey = "contentIndexEnabled";
constexpr const char* kPathsKey = "contentIndexPaths";
constexpr const char* kLastIndexedKey = "contentIndexLastIndexedAt";

QThreadPool* passPool() {
    static QThreadPool* pool = makeLifetimePool("brindlex.index", 2);
    return pool;
}

// stat() follows links, so a link whose target is gone counts as missing.
bool existsAt(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

std::string toStd(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string describe(std::exception_ptr e) { return describeIndexError(e); }

// Names and error texts can hold bytes that are not UTF-8, so they are made valid before they
// become a QString. Paths used to reach a file stay raw bytes.
QString displayText(const std::string& utf8) { return QString::fromStdString(platform::sanitizedUtf8(utf8)); }

}  // namespace

// One pass running on the pool. Its end is marked on the main thread.
struct ContentIndex::Task {
    // Requested on the main thread and read by the pass through its token. A request does not end
    // the pass at once, so code that needs it finished waits with whenEnded().
    std::stop_source stop;
    bool ended = false;                       // main thread only
    std::vector<std::function<void()>> then;  // main thread only
};

// Allocated once and not deleted, so its destructor does not run at exit.
ContentIndex& ContentIndex::shared() {
    static ContentIndex* instance = new ContentIndex(platform::Defaults::standard());
    return *instance;
}

// Roots passed in win over the stored list, and the stored list wins over the default folders.
// Nothing is opened or scanned here; that waits for start().
ContentIndex::ContentIndex(platform::Defaults& defaults, std::optional<fs::path> databaseFile,
                           std::optional<QList<QByteArray>> roots, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      databaseFile_(databaseFile ? *databaseFile : platform::appFolder() / "content-index.sqlite"),
      hooks_(std::make_shared<PipelineHooks>()) {
    enabled_ = defaults_.boolean(kEnabledKey).value_or(false);
    if (roots) {
        roots_ = *roots;
    } else if (const auto stored = defaults_.texts(kPathsKey)) {
        for (const std::string& p : *stored) roots_.append(toBytes(p));
    } else {
        roots_ = defaultRoots();
    }
    if (const auto date = defaults_.date(kLastIndexedKey))
        lastIndexedAt_ = QDateTime::fromSecsSinceEpoch(date->time_since_epoch().count(), Qt::UTC);
}

ContentIndex::~ContentIndex() { stop(); }

QList<QByteArray> ContentIndex::defaultRoots() {
    QList<QByteArray> out;
    const fs::path home = platform::homeFolder();
    for (const char* key : {"DOWNLOAD", "DESKTOP"}) {
        const fs::path folder = platform::userFolder(key);
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        // A user folder can be set to the home folder itself, which would put the whole home in
        // the index. equivalent() compares the folders and not their spelling, so a link to home
        // is skipped as well.
        if (fs::equivalent(folder, home, ec)) continue;
        out.append(QByteArray::fromStdString(folder.native()));
    }
    return out;
}

std::vector<std::string> ContentIndex::excludedPaths() const {
    const fs::path folder = databaseFile_.parent_path();
    // The folder is resolved and the file name added afterwards, because the database file may not
    // exist yet. Both passes and the change planner get this list; without it, a database under a
    // root would make the index react to its own writes.
    const fs::path resolvedFolder = platform::realPath(folder).value_or(folder);
    const fs::path config = platform::xdgConfigHome();
    const fs::path resolvedConfig = platform::realPath(config).value_or(config);
    return {resolvedFolder.native() + "/" + databaseFile_.filename().native(), resolvedConfig.native() + "/"};
}

// ---- properties ----

void ContentIndex::setIsIndexing(bool v) { assignAndNotify(this, isIndexing_, v, &ContentIndex::isIndexingChanged); }
void ContentIndex::setProgress(double v) { assignAndNotify(this, progress_, v, &ContentIndex::progressChanged); }
void ContentIndex::setIndexedCount(std::int64_t v) {
    assignAndNotify(this, indexedCount_, v, &ContentIndex::indexedCountChanged);
}
void ContentIndex::setLastError(const QString& v) { assignAndNotify(this, lastError_, v, &ContentIndex::lastErrorChanged); }
void ContentIndex::setLastIndexedAt(std::optional<QDateTime> v) {
    assignAndNotify(this, lastIndexedAt_, std::move(v), &ContentIndex::lastIndexedAtChanged);
}

void ContentIndex::saveRoots() {
    // The settings store holds text: a root whose path is not UTF-8 (only a
    // default folder can be one; addRoot refuses them) is not kept in it.
    std::vector<std::string> paths;
    for (const QByteArray& r : roots_)
        if (platform::isValidUtf8(toStd(r))) paths.push_back(toStd(r));
    defaults_.setTexts(kPathsKey, paths);
}

// A new object replaces the old one instead of changing it, so a pass already running keeps the
// hooks it took.
void ContentIndex::setPipelineHooksForTesting(PipelineHooks hooks) { hooks_ = std::make_shared<PipelineHooks>(std::move(hooks)); }

// ---- tasks ----

ContentIndex::TaskPtr ContentIndex::runTask(std::function<void(std::stop_token)> body) {
    auto task = std::make_shared<Task>();
    // live_ holds the task until its end is marked, even after stop() or a newer pass has dropped
    // it from scanTask_ or applyTask_. removeRoot() and clear() rely on this to wait for passes
    // that are cancelled but still writing.
    live_.push_back(task);
    QPointer<ContentIndex> self(this);
    passPool()->start([task, body = std::move(body), self] {
        body(task->stop.get_token());
        postToMain([task, self] {
            // The task is marked ended and leaves live_ before its callbacks run, because they go
            // back into whenEnded() and may start the next pass. The callbacks are moved out first
            // and run even when the index is gone, so each one checks its own pointer.
            task->ended = true;
            if (self) self->live_.erase(std::remove(self->live_.begin(), self->live_.end(), task), self->live_.end());
            auto then = std::move(task->then);
            for (auto& fn : then) fn();
        });
    });
    return task;
}

void ContentIndex::whenEnded(std::vector<TaskPtr> tasks, std::function<void()> then) {
    // A placeholder (a pass still waiting to begin) is not running.
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [&](const TaskPtr& t) {
                                   return !t || t->ended || std::find(live_.begin(), live_.end(), t) == live_.end();
                               }),
                tasks.end());
    // With nothing left to wait for, the callback runs inside this call and not later.
    // startFullScan() depends on that when it tests scanTask_ right after.
    if (tasks.empty()) {
        then();
        return;
    }
    // Waits for one task at a time and filters the rest again after each. For A and B the callback
    // hangs on A; if B has ended by the time A does, the second round finds an empty list and goes
    // on at once.
    TaskPtr first = tasks.front();
    tasks.erase(tasks.begin());
    QPointer<ContentIndex> self(this);
    first->then.push_back([self, tasks = std::move(tasks), then = std::move(then)]() mutable {
        if (self) self->whenEnded(std::move(tasks), std::move(then));
    });
}

// ---- the database ----

void ContentIndex::openDatabase(std::function<void(std::shared_ptr<IndexStore>)> then) {
    // The callback runs at once when the database is open and later otherwise, so callers must be
    // ready for both and check their state again inside it.
    if (store_ && storeOpen_) {
        then(store_);
        return;
    }
    // Callers that come during an open join the list, and the first one's open answers them all.
    // On failure each waiter gets a null store.
    openWaiters_.push_back(std::move(then));
    if (openWaiters_.size() > 1) return;  // an open is under way
    store_ = std::make_shared<IndexStore>(databaseFile_);
    auto store = store_;
    QPointer<ContentIndex> self(this);
    auto finish = [self, store](std::optional<std::string> error) {
        postToMain([self, store, error] {
            if (!self || self->store_ != store) return;
            // The waiters are taken out and the store's state is settled before any of them runs,
            // since a waiter may call openDatabase() again. After a failure that call then begins
            // a fresh open instead of joining a finished one.
            auto waiters = std::move(self->openWaiters_);
            self->openWaiters_.clear();
            if (error) {
                self->store_.reset();
                self->storeOpen_ = false;
                self->setLastError(displayText(*error));
                for (auto& w : waiters) w(nullptr);
                return;
            }
            self->storeOpen_ = true;
            self->takeStoreNote();
            for (auto& w : waiters) w(store);
        });
    };
    // The migration is the first job given to the store, and waiters get the store only after it
    // succeeded, so their jobs see the migrated data.
    store->post([finish](ContentIndexDatabase& db) {
        try {
            db.migrateLegacyIfNeeded();
        } catch (...) {
            finish(describe(std::current_exception()));
            return;
        }
        finish(std::nullopt);
    },
                [finish](std::exception_ptr e) { finish(describe(e)); });
}

// A damaged file mended or set aside says so; a fresh file owes a full pass.
void ContentIndex::takeStoreNote() {
    if (!store_) return;
    bool replaced = false;
    const std::string note = store_->takeNote(&replaced);
    if (note.empty()) return;
    setLastError(displayText(note));
    // A replaced file has lost its rows, so single changed paths no longer suffice: they are
    // dropped in favour of a full pass. Before start() there is nothing to schedule, as starting
    // brings a full pass anyway.
    if (replaced && enabled_ && started_) {
        pendingFullRescan_ = true;
        pendingPaths_.clear();
        scheduleDrain();
    }
}

// ---- starting and stopping ----

void ContentIndex::start() {
    if (!enabled_ || started_) return;
    // Set before the database is open, so that a second start() in the meantime returns at once. A
    // failed open sets it back, which lets a later call try again.
    started_ = true;
    stopWatching();
    setIsIndexing(true);
    QPointer<ContentIndex> self(this);
    openDatabase([self](std::shared_ptr<IndexStore> store) {
        if (!self) return;
        if (!store) {
            self->setIsIndexing(false);
            self->started_ = false;
            return;
        }
        // stop() or a switch to off may have come while the database was opening.
        if (!self->enabled_ || !self->started_) {
            self->setIsIndexing(false);
            return;
        }
        store->post([self, store](ContentIndexDatabase& db) {
            std::int64_t n = 0;
            try {
                n = db.count();
            } catch (...) {
                // A failed count does not keep the index from starting; zero stands until the full
                // pass reports its own numbers.
                n = 0;
            }
            postToMain([self, store, n] {
                if (!self || !self->enabled_ || !self->started_) return;
                self->setIndexedCount(n);
                // Watching begins before the scan: a file changed behind the scan's back is then
                // collected in pendingPaths_ and handled when finishFullScan() drains it. The
                // other way round, changes between the two calls would go unseen.
                self->startWatching();
                self->startFullScan(store);
            });
        });
    });
}

void ContentIndex::stop() {
    started_ = false;
    // Passes end in their own time, and a result may already be on its way to the main thread.
    // Raising both generations makes such late results count for nothing.
    ++scanGeneration_;
    if (scanTask_) scanTask_->stop.request_stop();
    if (applyTask_) applyTask_->stop.request_stop();
    scanTask_.reset();
    applyTask_.reset();
    // Dropping the token disarms the waiting timer, which finds it expired and returns.
    rescanTimer_.reset();
    ++applyGeneration_;
    pendingPaths_.clear();
    pendingFullRescan_ = false;
    setIsIndexing(false);
    stopWatching();
}

void ContentIndex::setEnabled(bool on) {
    // enabled_ changes first because start() returns at once while it is false.
    assignAndNotify(this, enabled_, on, &ContentIndex::enabledChanged);
    defaults_.setBool(kEnabledKey, on);
    if (on)
        start();
    else
        stop();
}

// ---- roots ----

void ContentIndex::addRoot(const QByteArray& folderIn) {
    // Cleans the path as text, without resolving links: "/a/b/../c/" becomes "/a/c/", and the loop
    // below cuts the last slash to give "/a/c". The root "/" keeps its slash.
    const QByteArray folder = QByteArray::fromStdString(fs::path(toStd(folderIn)).lexically_normal().native());
    QByteArray trimmed = folder;
    while (trimmed.size() > 1 && trimmed.endsWith('/')) trimmed.chop(1);
    if (!existsAt(trimmed) || roots_.contains(trimmed)) return;
    if (!platform::isValidUtf8(toStd(trimmed))) {
        // The settings store holds text: a folder whose name is not UTF-8
        // cannot be kept in it.
        setLastError(QString::fromStdString(L("无法添加这个文件夹：它的路径不是 UTF-8 文本")));
        return;
    }
    QList<QByteArray> next = roots_;
    next.append(trimmed);
    // The plain C locale is replaced by English so that names sort as a reader expects. In numeric
    // mode "Folder 2" comes before "Folder 10".
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system());
    collator.setNumericMode(true);
    std::stable_sort(next.begin(), next.end(), [&](const QByteArray& a, const QByteArray& b) {
        return collator.compare(QString::fromUtf8(a), QString::fromUtf8(b)) < 0;
    });
    assignAndNotify(this, roots_, next, &ContentIndex::rootsChanged);
    saveRoots();
    // An index that is enabled but not started gets its watches through requestRescan(), which
    // calls start().
    if (enabled_ && started_) startWatching();
    if (enabled_) requestRescan();
}

void ContentIndex::removeRoot(const QByteArray& folder) {
    QList<QByteArray> next = roots_;
    next.removeAll(folder);
    assignAndNotify(this, roots_, next, &ContentIndex::rootsChanged);
    saveRoots();
    if (enabled_ && started_) startWatching();
    // Both passes stop and are waited for before the rows go: a write of a
    // pass still running would leave rows under no root, which no prune
    // removes and every search shows.
    if (scanTask_ || applyTask_) {
        for (TaskPtr* t : {&scanTask_, &applyTask_}) {
            if (*t) (*t)->stop.request_stop();
            t->reset();
        }
        ++scanGeneration_;
        ++applyGeneration_;
        setIsIndexing(false);
    }
    // live_ can also hold passes that were replaced earlier and are still winding down, so these
    // are stopped and waited for too.
    for (const TaskPtr& t : live_) t->stop.request_stop();
    const std::vector<TaskPtr> running = live_;
    const std::vector<std::string> forms = ContentIndexPipeline::rootPaths({toStd(folder)});
    for (auto it = pendingPaths_.begin(); it != pendingPaths_.end();) {
        // The character after the prefix must be a slash: removing "/a/b" drops the pending "/a/b"
        // and "/a/b/c" but keeps "/a/bc".
        const bool under = std::any_of(forms.begin(), forms.end(), [&](const std::string& f) {
            return it->first == f || (it->first.size() > f.size() && it->first.compare(0, f.size(), f) == 0 &&
                                      it->first[f.size()] == '/');
        });
        it = under ? pendingPaths_.erase(it) : std::next(it);
    }
    QPointer<ContentIndex> self(this);
    whenEnded(running, [self, forms] {
        if (!self) return;
        self->openDatabase([self, forms](std::shared_ptr<IndexStore> store) {
            if (!self) return;
            // A full pass follows whether or not the removal worked. It makes up for the passes
            // stopped above, and brings back rows of a root nested in the removed one, as with
            // "/a" removed while "/a/b" stays.
            auto again = [self] {
                if (self && self->enabled_) self->requestRescan();
            };
            if (!store) {
                again();
                return;
            }
            store->post(
                [self, forms, again](ContentIndexDatabase& db) {
                    for (const std::string& f : forms) {
                        try {
                            db.removeSubtree(f);
                        } catch (...) {
                        }
                    }
                    postToMain(again);
                },
                [again](std::exception_ptr) { postToMain(again); });
        });
    });
}

// ---- passes ----

void ContentIndex::requestRescan() {
    if (!enabled_) return;
    start();
    rescan();
}

void ContentIndex::rescan() {
    QPointer<ContentIndex> self(this);
    openDatabase([self](std::shared_ptr<IndexStore> store) {
        if (self && store && self->enabled_) self->startFullScan(store);
    });
}

void ContentIndex::startFullScan(std::shared_ptr<IndexStore> store) {
    // Replaces a full pass that is running or waiting. A change pass is not cancelled here, only
    // waited for, so its paths are still written.
    if (scanTask_) scanTask_->stop.request_stop();
    const std::uint64_t generation = ++scanGeneration_;
    // The roots are copied because the pass runs on a pool thread, while roots_ belongs to the
    // main thread.
    std::vector<std::string> roots;
    for (const QByteArray& r : roots_) roots.push_back(toStd(r));
    const std::vector<std::string> excluded = excludedPaths();
    setIsIndexing(true);
    setProgress(0);
    // Clears the error of an earlier pass but keeps the note on refused watches, which still
    // holds.
    setLastError(watchNote_);
    ++fullPassesStarted_;
    TaskPtr previousApply = applyTask_;
    TaskPtr previousScan = scanTask_;
    QPointer<ContentIndex> self(this);
    // Copied so that this pass's progress callback, tied to its generation, does not end up in the
    // hooks shared with others.
    auto hooks = std::make_shared<PipelineHooks>(*hooks_);
    hooks->progress = [self, generation](double fraction, std::int64_t count) {
        postToMain([self, fraction, count, generation] {
            if (self) self->reportProgress(fraction, count, generation);
        });
    };
    auto begin = [this, self, store, roots, excluded, hooks, generation] {
        // stop() or a newer full pass may have come during the wait; the pass then does not begin.
        if (!self || generation != scanGeneration_) return;
        scanTask_ = runTask([self, store, roots, excluded, hooks, generation](std::stop_token stop) {
            Telemetry::FlowTimer timer(Telemetry::Flow::indexBuild);
            const PassOutcome outcome = ContentIndexPipeline::runFullPass(roots, excluded, *store, stop, *hooks);
            std::optional<Telemetry::Reason> reason;
            if (outcome.cancelled)
                reason = Telemetry::Reason::cancelled;
            else if (outcome.pruneFailed)
                reason = Telemetry::Reason::internal;
            timer.finish(!outcome.cancelled && !outcome.pruneFailed, reason);
            postToMain([self, outcome, generation] {
                if (self) self->finishFullScan(outcome, generation);
            });
        });
    };
    // The pass waits for the change pass running now (and for a pass it
    // replaces): the two kinds of writers never overlap.
    std::vector<TaskPtr> before{previousApply, previousScan};
    // Must come before whenEnded(): when nothing is running, begin sets scanTask_ inside that
    // call, and a reset afterwards would lose the task just started. An empty scanTask_ after the
    // call therefore means the pass is still waiting.
    scanTask_.reset();
    whenEnded(before, begin);
    if (!scanTask_ && generation == scanGeneration_) {
        // Waiting: keep a placeholder so that drains see a pass running.
        scanTask_ = std::make_shared<Task>();
    }
}

void ContentIndex::reportProgress(double fraction, std::int64_t count, std::uint64_t generation) {
    // A replaced pass may still have reports under way, which would make the progress jump back.
    if (generation != scanGeneration_) return;
    setProgress(fraction);
    setIndexedCount(count);
}

void ContentIndex::finishFullScan(const PassOutcome& outcome, std::uint64_t generation) {
    if (generation != scanGeneration_) return;
    setIsIndexing(false);
    // Cleared before drainPending(), which does nothing while a pass is set.
    scanTask_.reset();
    if (outcome.error) setLastError(displayText(*outcome.error));
    // A pass that was cancelled or could not prune leaves the earlier count and date in place, as
    // it did not bring the index fully up to date.
    if (!outcome.cancelled && !outcome.pruneFailed) {
        setIndexedCount(outcome.indexedCount);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        setLastIndexedAt(now);
        defaults_.setDate(kLastIndexedKey, platform::Defaults::Date(std::chrono::seconds(now.toSecsSinceEpoch())));
    }
    // Comes before the drain: if the file was replaced during the pass, this sets
    // pendingFullRescan_ and the drain starts the new full pass without waiting for the timer.
    takeStoreNote();
    drainPending();
}

void ContentIndex::clear() {
    stop();
    for (const TaskPtr& t : live_) t->stop.request_stop();
    const std::vector<TaskPtr> running = live_;
    QPointer<ContentIndex> self(this);
    // The rows are removed only after the running passes ended, or a late write would put some
    // back into the emptied database.
    whenEnded(running, [self] {
        if (!self) return;
        self->openDatabase([self](std::shared_ptr<IndexStore> store) {
            if (!self || !store) return;
            store->post(
                [self](ContentIndexDatabase& db) {
                    db.reset();
                    postToMain([self] {
                        if (!self) return;
                        self->setIndexedCount(0);
                        self->setProgress(0);
                        self->setLastIndexedAt(std::nullopt);
                        self->setLastError(QString());
                        // The stored date goes too, otherwise the next launch would load it for an
                        // empty index.
                        self->defaults_.remove(kLastIndexedKey);
                    });
                },
                [self](std::exception_ptr e) {
                    const std::string message = describe(e);
                    postToMain([self, message] {
                        if (self) self->setLastError(displayText(message));
                    });
                });
        });
    });
}

// ---- search ----

void ContentIndex::search(const QString& query, int limit, std::function<void(QList<SearchResult>)> done,
                          std::stop_token stop) {
    // The answer comes inside this call when the index is off, and may do so for an empty query;
    // results from the database arrive later on the main thread.
    if (!enabled_) {
        done({});
        return;
    }
    QPointer<ContentIndex> self(this);
    const std::string q = query.toStdString();
    openDatabase([self, q, limit, done, stop](std::shared_ptr<IndexStore> store) {
        if (!self || !store || normalizedQuery(q).empty()) {
            done({});
            return;
        }
        store->postCommitted(
            [q, limit, done, stop](ContentIndexDatabase& db) {
                QList<SearchResult> out;
                try {
                    for (const ContentIndexSearchRow& row : db.search(q, limit, stop)) {
                        SearchResult r;
                        // The path keeps its raw bytes so that it still names the file, while
                        // name, folder and snippet are made valid for display.
                        r.id = r.path = toBytes(row.path);
                        r.name = displayText(row.name);
                        r.directory = displayText(row.directory);
                        // The row holds seconds with a fraction: 1.5 becomes 1500 milliseconds.
                        r.modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(row.modified * 1000.0),
                                                                    Qt::UTC);
                        r.size = row.size;
                        r.source = QString::fromStdString(row.source);
                        r.snippet = displayText(row.snippet);
                        out.append(std::move(r));
                    }
                } catch (...) {
                    // A search that fails gives no results rather than the part read so far.
                    out.clear();
                }
                postToMain([done, out] { done(out); });
            },
            [done](std::exception_ptr) { postToMain([done] { done({}); }); });
    });
}

// ---- change scheduling ----

void ContentIndex::startWatching() {
    stopWatching();
    watchNote_.clear();
    const std::vector<std::string> excluded = excludedPaths();
    for (const QByteArray& rootBytes : roots_) {
        const std::string path = toStd(rootBytes);
        // A root that is missing now gets no watch until startWatching() runs again, at the next
        // start or change of roots.
        if (!existsAt(rootBytes)) continue;
        const auto resolved = platform::realPath(path);
        const WatchRoot root{path, resolved ? resolved->native() : path};
        platform::TreeWatcher::Options options;
        options.latency = std::chrono::milliseconds(1000);
        options.ignoreOwn = false;  // the app's own moves are indexed too
        options.skipFolder = [](const std::string& folder) { return isIgnoredFolder(fs::path(folder)); };
        QPointer<ContentIndex> self(this);
        auto watcher = platform::TreeWatcher::start(
            path, options, [self, root, excluded](std::vector<platform::TreeWatcher::Event> batch) {
                // The planner runs here, on the watcher's thread.
                std::vector<ContentIndexEventPlanner::Event> events;
                events.reserve(batch.size());
                for (auto& e : batch) events.push_back({std::move(e.path), e.flags});
                // Runs off the main thread, so it works on copies of the root and the excluded
                // paths and touches no member. Batches without a relevant change end here and do
                // not wake the main thread.
                auto plan = ContentIndexEventPlanner::plan(events, {root}, excluded);
                if (plan.kind == ContentIndexEventPlanner::Plan::Kind::none) return;
                postToMain([self, plan = std::move(plan)] {
                    if (!self) return;
                    // The note is taken before the plan is handled, so that the full pass to come
                    // finds it in watchNote_ and shows it again.
                    if (plan.kind == ContentIndexEventPlanner::Plan::Kind::fullRescan) self->noteRefusedWatches();
                    self->handlePlan(plan);
                });
            });
        if (watcher) watchers_.push_back(std::move(watcher));
    }
}

void ContentIndex::stopWatching() {
    for (auto& w : watchers_) w->cancel();
    watchers_.clear();
}

void ContentIndex::noteRefusedWatches() {
    for (const auto& w : watchers_) {
        // Zero means that no watch was refused. The first watcher with an error supplies the note;
        // on Linux, ENOSPC is what inotify gives when the user's watch limit is reached.
        const int err = w->refusedError();
        if (!err) continue;
        const QString note = err == ENOSPC ? QString::fromStdString(L("系统的文件监视数量已用完：部分文件夹的改动要到下次完整扫描时才会编入索引"))
                                           : QString::fromStdString(L("部分文件夹无法监视：%@", std::string(std::strerror(err))));
        watchNote_ = note;
        setLastError(note);
        return;
    }
}

void ContentIndex::handlePlan(const ContentIndexEventPlanner::Plan& plan) {
    using Kind = ContentIndexEventPlanner::Plan::Kind;
    if (!enabled_ || !started_ || plan.kind == Kind::none) return;
    if (plan.kind == Kind::fullRescan) {
        pendingFullRescan_ = true;
        // The full pass visits these paths anyway.
        pendingPaths_.clear();
        scheduleDrain();
        return;
    }
    if (!pendingFullRescan_) {
        // Several events on one path are merged by joining their flags: 1 followed by 4 leaves 5,
        // so neither event is lost.
        for (const auto& [path, flags] : plan.paths) pendingPaths_[path] |= flags;
        // Exactly kMaxPlanPaths paths still go through a change pass; one more turns the batch
        // into a full pass and keeps the map from growing.
        if (pendingPaths_.size() > ContentIndexEventPlanner::kMaxPlanPaths) {
            pendingFullRescan_ = true;
            pendingPaths_.clear();
        }
    }
    scheduleDrain();
}

void ContentIndex::scheduleDrain() {
    // Each call replaces the token, so earlier timers expire and only the newest drains. With a
    // delay of D, calls at 0 and D/2 lead to one drain at 1.5 D, which gathers a burst of changes
    // into one pass.
    auto token = std::make_shared<int>(0);
    rescanTimer_ = token;
    QPointer<ContentIndex> self(this);
    std::weak_ptr<int> weak = token;
    QTimer::singleShot(drainDelayMs_, this, [self, weak] {
        if (!self || weak.expired() || self->rescanTimer_ != weak.lock()) return;
        self->rescanTimer_.reset();
        self->drainPending();
    });
}

void ContentIndex::drainPending() {
    // Nothing is lost by returning while a pass runs: the pending work stays, and finishFullScan()
    // or finishApply() calls this again.
    if (!enabled_ || !started_ || scanTask_ || applyTask_) return;
    if (pendingFullRescan_) {
        // Cleared before the database opens, so that a request arriving in the meantime sets it
        // anew and is not mistaken for this one.
        pendingFullRescan_ = false;
        pendingPaths_.clear();
        QPointer<ContentIndex> self(this);
        openDatabase([self](std::shared_ptr<IndexStore> store) {
            // stop() or clear() may have come while the database opened.
            if (!self || !store || !self->enabled_ || !self->started_) return;
            self->startFullScan(store);
        });
        return;
    }
    if (pendingPaths_.empty()) return;
    std::map<std::string, std::uint32_t> batch;
    // Paths that change from here on collect in the emptied map and form the next batch.
    batch.swap(pendingPaths_);
    const std::uint64_t generation = ++applyGeneration_;
    const std::vector<std::string> excluded = excludedPaths();
    ++changePassesStarted_;
    QPointer<ContentIndex> self(this);
    auto hooks = hooks_;
    // Marks the change pass as running at once; the work begins once the
    // database is open.
    auto placeholder = std::make_shared<Task>();
    applyTask_ = placeholder;
    openDatabase([self, batch, generation, excluded, hooks, placeholder](std::shared_ptr<IndexStore> store) {
        // Whoever raised the generation has already dropped applyTask_, which may by now belong to
        // a newer pass, so it is left alone.
        if (!self || generation != self->applyGeneration_) return;
        if (!store) {
            self->applyTask_.reset();
            self->drainPending();
            return;
        }
        auto task = self->runTask([self, store, batch, generation, excluded, hooks](std::stop_token stop) {
            const ApplyResult result = ContentIndexPipeline::applyChanges(batch, excluded, *store, stop, *hooks);
            postToMain([self, result, generation] {
                if (self) self->finishApply(result, generation);
            });
        });
        // A cancel that came while opening reaches the real task.
        if (placeholder->stop.stop_requested()) task->stop.request_stop();
        self->applyTask_ = task;
    });
}

void ContentIndex::finishApply(const ApplyResult& result, std::uint64_t generation) {
    if (generation != applyGeneration_) return;
    if (result.error) setLastError(displayText(*result.error));
    // A pass that altered no rows leaves the date as it was.
    if (result.indexed > 0 || result.removed > 0) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        setLastIndexedAt(now);
        defaults_.setDate(kLastIndexedKey, platform::Defaults::Date(std::chrono::seconds(now.toSecsSinceEpoch())));
    }
    QPointer<ContentIndex> self(this);
    auto store = store_;
    // applyTask_ stays set until the count is back, which keeps another pass from beginning in
    // between. The generation is checked again because stop() or removeRoot() may come during the
    // count.
    auto end = [self, generation] {
        if (!self || generation != self->applyGeneration_) return;
        self->applyTask_.reset();
        self->takeStoreNote();
        self->drainPending();
    };
    if (!store) {
        end();
        return;
    }
    store->post(
        [self, generation, end](ContentIndexDatabase& db) {
            std::optional<std::int64_t> n;
            try {
                n = db.count();
            } catch (...) {
            }
            postToMain([self, generation, n, end] {
                // When the count failed, the number shown before remains.
                if (self && n && generation == self->applyGeneration_) self->setIndexedCount(*n);
                end();
            });
        },
        [end](std::exception_ptr) { postToMain(end); });
}

}  // namespace brindlex
