// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/panesearch.h"

#include <algorithm>
#include <deque>
#include <stop_token>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "browser/filelister.h"
#include "browser/listmatch.h"
#include "browser/pathkey.h"
#include "common/mainthread.h"
#include "common/observed.h"
#include "index/contentindex.h"
#include "search/metasession.h"
#include "search/namematcher.h"

namespace brindlex {

// One run: its generation and mode, the flag its walk polls, the stop of
// its index search, and the events that wait on the main thread for their
// turn (a batch is merged only after the one before it).
struct SearchHandles::Run {
    // One batch on its way into the list. It is queued when the batch arrives and becomes ready
    // once its items are known, so a batch whose lookup ends early still waits for those before
    // it.
    struct Event {
        bool ready = false;
        QList<FileItem> items;
        bool done = false;
        bool truncated = false;
        bool cancelled = false;
    };
    // The value of PaneSearch's generation_ when the run began. Once the two differ, whatever the
    // run still brings is ignored.
    long long generation = 0;
    // The old results stay on show while the run gathers its own, then are replaced in one step.
    bool keepResults = false;
    CancelFlagPtr flag = makeCancelFlag();
    std::stop_source stop;
    std::deque<std::shared_ptr<Event>> events;
    // True while a batch is being merged, perhaps on another thread. pump() takes no further event
    // until it is cleared.
    bool busy = false;
    QList<FileItem> local;

    // Covers a run whose last reference goes without cancelTask(). The walk holds its own
    // reference to the flag and can still poll it afterwards.
    ~Run() {
        flag->cancel();
        stop.request_stop();
    }
};

SearchHandles::~SearchHandles() {
    cancelTask();
    dropSpotlight();
}

// Callbacks hold the run weakly, so after the reset their lock() gives nothing or liveRun() turns
// them away.
void SearchHandles::cancelTask() {
    if (!task) return;
    task->flag->cancel();
    task->stop.request_stop();
    task.reset();
}

// The session belongs to the main thread, where its timer lives, so it must be stopped and deleted
// there whichever thread lets go of the handles.
void SearchHandles::dropSpotlight() {
    if (!spotlight) return;
    // Released first, so the handle is already empty while the session is being stopped.
    SpotlightSession* session = spotlight.release();
    auto stopAndDelete = [session] {
        session->stop();
        delete session;
    };
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        stopAndDelete();
    else
        postToMain(stopAndDelete);
}

SearchEngines SearchEngines::standard() {
    SearchEngines e;
    e.recursive = RecursiveSearch::run;
    e.spotlight = [] { return makeMetaSearchSession(); };
    e.contentIndex = [] { return &ContentIndex::shared(); };
    e.contentEnabled = [] { return ContentIndex::shared().enabled(); };
    e.contentSearch = [](const QString& query, int limit, std::function<void(QList<ContentHit>)> done,
                         std::stop_token stop) {
        ContentIndex::shared().search(
            query, limit,
            [done = std::move(done)](QList<ContentIndex::SearchResult> results) {
                QList<ContentHit> hits;
                hits.reserve(results.size());
                for (const auto& r : results) hits.append({r.path, r.snippet});
                done(std::move(hits));
            },
            std::move(stop));
    };
    e.item = [](const QByteArray& path) -> std::optional<FileItem> {
        struct stat st;
        // lstat looks at the link itself, so a link with a missing target still gives an item. A
        // path that cannot be read, such as one deleted since it was indexed, gives none and the
        // callers leave it out.
        if (::lstat(path.constData(), &st) != 0) return std::nullopt;
        return FileLister::item(path);
    };
    e.after = [](int ms, QObject* context, std::function<void()> fire) {
        // The context ties the timer to the pane search: once that object is deleted, `fire` is
        // not called.
        QTimer::singleShot(std::max(ms, 0), context, std::move(fire));
    };
    return e;
}

PaneSearch::PaneSearch(QObject* parent) : QObject(parent) {}

PaneSearch::~PaneSearch() = default;

std::optional<QString> PaneSearch::snippet(const QByteArray& url) const {
    auto it = snippets_.find(pathKey(url));
    if (it == snippets_.end()) return std::nullopt;
    return it.value();
}

// Trimmed, so a query of spaces alone counts as empty.
QString PaneSearch::currentQuery() const { return pane_ ? pane_->filterText().trimmed() : QString(); }

// Filters alone are enough for subfolders and the whole computer, but a content search needs text.
bool PaneSearch::showsResults() const {
    if (scope_ == SearchScope::folder) return false;
    if (!currentQuery().isEmpty()) return true;
    if (scope_ == SearchScope::content) return false;
    return !filters_.isEmpty();
}

// Uses the untrimmed text, unlike currentQuery(): a single space already makes the search active
// though it shows no results.
bool PaneSearch::isActive() const {
    return barVisible_ || scope_ != SearchScope::folder || !filters_.isEmpty() ||
           (pane_ && !pane_->filterText().isEmpty());
}

void PaneSearch::setPhase(const SearchPhase& p) { assignAndNotify(this, phase_, p, &PaneSearch::phaseChanged); }

void PaneSearch::setBarVisible(bool v) { assignAndNotify(this, barVisible_, v, &PaneSearch::barVisibleChanged); }

void PaneSearch::setScopeField(SearchScope s) { assignAndNotify(this, scope_, s, &PaneSearch::scopeChanged); }

void PaneSearch::setFiltersField(const SearchFilters& f) { assignAndNotify(this, filters_, f, &PaneSearch::filtersChanged); }

// Both fields change before the one signal, so a listener does not see a new key with the old
// direction.
void PaneSearch::setSortFields(std::optional<SortKey> key, bool asc) {
    if (key == sortKey_ && asc == sortAsc_) return;
    sortKey_ = key;
    sortAsc_ = asc;
    emit sortChanged();
}

// The comparison with lastQuery_ stops repeated notices of the same text from starting the search
// again.
void PaneSearch::queryDidChange() {
    const QString text = pane_ ? pane_->filterText() : QString();
    if (text == lastQuery_) return;
    lastQuery_ = text;
    if (!text.isEmpty()) setBarVisible(true);
    if (scope_ == SearchScope::folder) return;
    limit_ = pageSize();
    // The delay lets typing settle. Each new text cancels the run still waiting, so keys struck
    // 0.1 s apart lead to one search after the last of them.
    startSearch({scope_ == SearchScope::thisMac ? 0.3 : 0.2, false, false});
}

// Sort and limit are set before startSearch(), which copies the limit into the job. Going back to
// the folder scope starts no search and restores the selection saved on the way out.
void PaneSearch::setScope(SearchScope s) {
    if (s == scope_) return;
    const SearchScope old = scope_;
    setScopeField(s);
    setBarVisible(true);
    if (s == SearchScope::content) {
        setSortFields(std::nullopt, true);
        limit_ = 500;
    } else {
        setSortFields(SortKey::name, true);
        limit_ = recursivePageSize_;
    }
    if (s == SearchScope::folder) {
        finishResults(true);
        return;
    }
    // Only on leaving the folder. Between two result scopes the pane's selection is one of
    // results, and saving it would overwrite the folder's.
    if (old == SearchScope::folder) beginResultsSelection();
    startSearch({0, false, false});
}

void PaneSearch::setFilters(const SearchFilters& f) {
    if (f == filters_) return;
    setFiltersField(f);
    setBarVisible(true);
    // In the folder scope the filters are only stored; they take effect when a search scope is
    // chosen.
    if (scope_ != SearchScope::folder) {
        limit_ = pageSize();
        startSearch({0, false, false});
    }
}

void PaneSearch::exit() {
    if (scope_ != SearchScope::folder) {
        // The scope changes before resetToFolder() clears the pane's text, so if that leads back
        // into queryDidChange() it starts no search.
        setScopeField(SearchScope::folder);
        resetToFolder();
        finishResults(true);
    } else {
        resetToFolder();
        cancel();
    }
}

// Unlike exit(), this leaves the pane with an empty selection and does nothing when no search
// scope is set.
void PaneSearch::endResultsSearch() {
    if (scope_ == SearchScope::folder) return;
    setScopeField(SearchScope::folder);
    resetToFolder();
    finishResults(false);
}

void PaneSearch::resetToFolder() {
    setFiltersField({});
    setBarVisible(false);
    setSortFields(SortKey::name, true);
    limit_ = recursivePageSize_;
    if (pane_ && !pane_->filterText().isEmpty()) pane_->setFilterText(QString());
    // Forgotten along with the text, so the same query typed again counts as a change.
    lastQuery_.clear();
}

// Cancelling comes first, so that no late batch can fill the list again after it is cleared.
void PaneSearch::finishResults(bool restoreSelection) {
    cancel();
    clearResults();
    setPhase(SearchPhase::idle());
    pendingSelectionKeys_.clear();
    if (pane_) {
        if (!restoreSelection)
            pane_->setSelection({});
        else if (savedSelection_)
            pane_->setSelection(matchListedURLs(*savedSelection_, pane_->items()));
    }
    savedSelection_.reset();
}

// Raising generation_ makes every outstanding callback stale, including those that hold no run.
// The waiting refresh is dropped too, since a new search makes it needless.
void PaneSearch::cancel() {
    ++generation_;
    handles_.cancelTask();
    handles_.refresh.reset();
    handles_.dropSpotlight();
}

void PaneSearch::clearResults() {
    results_.clear();
    resultKeys_.clear();
    snippets_.clear();
    truncated_ = false;
    emittedCount_ = 0;
    // Tells a sort or merge running on another thread that the list it started from is gone.
    ++resultsRevision_;
    emit resultsChanged();
}

void PaneSearch::beginResultsSelection() {
    savedSelection_ = pane_ ? pane_->selection() : QSet<QByteArray>{};
    if (pane_) pane_->setSelection({});
    clearResults();
}

// Selects at once what is already listed. If nothing is, the keys are kept and tried again as
// results come in, until the run ends.
void PaneSearch::selectInResults(const QSet<QByteArray>& urls) {
    const QSet<QByteArray> found = matchListedURLs(urls, results_);
    if (!found.isEmpty()) {
        if (pane_) pane_->setSelection(found);
        return;
    }
    pendingSelectionKeys_.clear();
    for (const QByteArray& u : urls) pendingSelectionKeys_.insert(pathKey(u));
}

void PaneSearch::toggleSort(SortKey key) {
    if (sortKey_ && *sortKey_ == key) {
        setSortFields(key, !sortAsc_);
    } else {
        // Date columns start with the newest first, all others ascending. Choosing name from
        // another column sorts upwards, and choosing it again turns the order round.
        const bool asc = !(key == SortKey::date || key == SortKey::modified || key == SortKey::added);
        setSortFields(key, asc);
    }
    resortResults();
}

void PaneSearch::setSort(SortKey key, bool ascending) {
    if (sortKey_ && *sortKey_ == key && sortAsc_ == ascending) return;
    setSortFields(key, ascending);
    resortResults();
}

// Gathers a burst of changes into one search. Each call replaces the token, whose only lasting
// owner is handles_.refresh, so earlier timers find theirs expired: changes at 0 and 100 ms give
// one search, at 350 ms.
void PaneSearch::refreshAfterFolderChange() {
    if (scope_ == SearchScope::folder || !showsResults()) return;
    auto token = std::make_shared<int>(0);
    handles_.refresh = token;
    std::weak_ptr<int> weak = token;
    engines_.after(250, this, [this, weak] {
        auto token = weak.lock();
        if (!token || handles_.refresh != token) return;
        handles_.refresh.reset();
        // Keeps the old results on show until the new ones are complete, so the list does not go
        // blank on every change in the folder.
        startSearch({0, true, false});
    });
}

// A subfolder walk can skip what it has already brought and append the next page. The other scopes
// have no skip, so they ask again with the higher limit and replace the whole list.
void PaneSearch::showMore() {
    if (scope_ == SearchScope::folder || !truncated_ || phase_ == SearchPhase::searching()) return;
    limit_ += pageSize();
    if (scope_ == SearchScope::subfolders)
        startSearch({0, false, true});
    else
        startSearch({0, true, false});
}

ContentIndex* PaneSearch::contentIndex() const { return engines_.contentIndex ? engines_.contentIndex() : nullptr; }

bool PaneSearch::contentIndexOff() const {
    // An engine set without contentEnabled counts as off, the same way runContent() treats it.
    return scope_ == SearchScope::content && !(engines_.contentEnabled && engines_.contentEnabled());
}

// A copy of everything the run needs, so that a later change of scope, query or filters does not
// reach a search already under way.
PaneSearch::Job PaneSearch::makeJob(const StartRequest& r) const {
    Job job;
    job.scope = scope_;
    job.query = currentQuery();
    job.filters = filters_;
    job.root = pane_ ? pane_->searchRoot() : QFile::encodeName(QDir::homePath());
    job.includeHidden = pane_ && pane_->showsHidden();
    // With a page of 200 and 200 items already brought, a next page asks for 200 after skipping
    // 200, while a repeated search asks for 400 and skips none.
    job.limit = r.nextPage ? pageSize() : limit_;
    job.skip = r.nextPage ? emittedCount_ : 0;
    return job;
}

void PaneSearch::startSearch(const StartRequest& r) {
    // Must come before generation_ is read below, because it raises it; the new run would
    // otherwise carry a stale number and be ignored.
    cancel();
    if (scope_ == SearchScope::folder) return;
    if (!showsResults()) {
        if (!r.keepResults) clearResults();
        setPhase(SearchPhase::idle());
        truncated_ = false;
        return;
    }
    // A next page adds to the list and a refresh replaces it at the end, so both keep what is
    // there.
    if (!r.keepResults && !r.nextPage) clearResults();
    setPhase(SearchPhase::searching());
    const long long gen = generation_;
    const Job job = makeJob(r);
    auto run = std::make_shared<SearchHandles::Run>();
    run->generation = gen;
    run->keepResults = r.keepResults;
    // Stored before the delay starts, so that cancel() can drop a run that is still waiting.
    handles_.task = run;
    std::weak_ptr<SearchHandles::Run> weak = run;
    // The timer holds the run weakly. If another search replaced it during the delay, one of the
    // three checks fails and the job is not started.
    engines_.after(static_cast<int>(r.delaySeconds * 1000), this, [this, weak, gen, job, keep = r.keepResults] {
        auto run = weak.lock();
        if (!run || handles_.task != run || generation_ != gen) return;
        runJob(gen, job, keep);
    });
}

void PaneSearch::runJob(long long generation, const Job& job, bool keepResults) {
    switch (job.scope) {
        case SearchScope::folder: return;
        case SearchScope::subfolders: runSubfolders(generation, job, keepResults); return;
        case SearchScope::thisMac: runThisMac(generation, job, keepResults); return;
        case SearchScope::content: runContent(generation, job); return;
    }
}

namespace {

// The run still current for the generation, or nothing.
SearchHandles::Run* liveRun(const QPointer<PaneSearch>& self, const std::shared_ptr<SearchHandles::Run>& task,
                            long long generation) {
    // `self` is tested before it is used, since the pane may have closed while the work was on
    // another thread. The callers run this on the main thread, where the handles change.
    if (!self || !task || task->generation != generation || self->generation() != generation) return nullptr;
    return task.get();
}

// Looks at every component, not just the last: "/home/a/.cache/x" is hidden because of ".cache",
// while "/home/a/x.txt" is not.
bool hasHiddenComponent(const QByteArray& path) { return path.startsWith('.') || path.contains("/."); }

}  // namespace

// Takes events strictly in order, one merge at a time. It is called whenever an event becomes
// ready and again after each merge, and it does nothing if the front event is not ready or a merge
// is under way.
void PaneSearch::pump(long long generation) {
    std::shared_ptr<SearchHandles::Run> run = handles_.task;
    if (!run || run->generation != generation || generation_ != generation) return;
    while (!run->busy && !run->events.empty() && run->events.front()->ready) {
        const std::shared_ptr<SearchHandles::Run::Event> e = run->events.front();
        run->events.pop_front();
        if (e->cancelled) return;
        if (!pane_) return;
        const bool done = e->done;
        const bool truncated = e->truncated;
        // Runs once a batch is in the list: it either closes the run or frees the queue and pumps
        // on. The generation is tested again because the merge may have finished on another thread
        // after a new search began.
        auto after = [this, generation, done, truncated] {
            if (generation_ != generation || !handles_.task) return;
            if (done) {
                truncated_ = truncated;
                finishRun();
                return;
            }
            handles_.task->busy = false;
            pump(generation);
        };
        if (run->keepResults) {
            // Nothing is shown yet; the items gather until the last event, then replace the old
            // list together.
            run->local += e->items;
            if (done) {
                // Set before the call, because a small list may be finished inside it and `after`
                // must find the flag already up.
                run->busy = true;
                replaceResults(std::move(run->local), {}, generation, after);
                return;
            }
            continue;
        }
        if (e->items.isEmpty()) {
            // An empty last batch must still close the run, or the phase would stay at searching.
            // Other empty batches are passed over without a signal.
            if (done) {
                after();
                return;
            }
            continue;
        }
        // Set first for the same reason: appendBatch() can call `after` before it returns, and
        // setting the flag later would leave the queue blocked.
        run->busy = true;
        appendBatch(std::move(e->items), generation, after);
        return;  // `after` pumps on
    }
}

void PaneSearch::runSubfolders(long long generation, const Job& job, bool) {
    RecursiveSearch::Config cfg;
    cfg.root = job.root;
    cfg.query = job.query;
    cfg.filters = job.filters;
    cfg.includeHidden = job.includeHidden;
    cfg.limit = job.limit;
    cfg.skip = job.skip;
    cfg.batchSize = 200;
    cfg.flushInterval = 0.12;
    // Taken once, so that every file of the walk is judged by the same moment.
    cfg.now = std::chrono::system_clock::now();
    std::shared_ptr<SearchHandles::Run> run = handles_.task;
    QPointer<PaneSearch> self(this);
    std::weak_ptr<SearchHandles::Run> weak = run;
    // The pool job uses copies of the flag and the engine, not members, because the pane search
    // may be gone before the walk ends.
    const CancelFlagPtr flag = run->flag;
    auto engine = engines_.recursive;
    auto deliver = [self, weak, generation](std::shared_ptr<SearchHandles::Run::Event> e) {
        // The queue has no lock: it is filled and emptied on the main thread only. Walk items
        // arrive complete, so these events are ready from the start.
        postToMain([self, weak, generation, e] {
            if (!liveRun(self, weak.lock(), generation)) return;
            weak.lock()->events.push_back(e);
            self->pump(generation);
        });
    };
    searchPool()->start([cfg, flag, engine, deliver] {
        const RecursiveSearch::Outcome outcome = engine(cfg, *flag, [&](QList<FileItem> batch) {
            auto e = std::make_shared<SearchHandles::Run::Event>();
            e->ready = true;
            e->items = std::move(batch);
            deliver(e);
        });
        // A closing event without items. It takes its turn behind the batches, so the run ends
        // only after they are merged.
        auto e = std::make_shared<SearchHandles::Run::Event>();
        e->ready = true;
        e->done = true;
        e->truncated = outcome.truncated;
        e->cancelled = outcome.cancelled;
        deliver(e);
    });
}

void PaneSearch::runThisMac(long long generation, const Job& job, bool) {
    // No text means there is nothing to ask for, and the phase returns to idle.
    const std::optional<QString> text = spotlightQueryString(job.query, job.filters);
    if (!text || !engines_.spotlight) {
        setPhase(SearchPhase::idle());
        return;
    }
    handles_.spotlight = engines_.spotlight();
    SpotlightSession* session = handles_.spotlight.get();
    SpotlightQuery query;
    query.words = queryWords(job.query);
    query.filters = job.filters;
    query.includeHidden = job.includeHidden;
    query.text = *text;
    QPointer<PaneSearch> self(this);
    std::weak_ptr<SearchHandles::Run> weak = handles_.task;
    auto item = engines_.item;
    const int limit = job.limit;
    // The plain `session` pointer is used only after liveRun() agrees: cancel() raises the
    // generation before it drops the session, so a live generation means the session still exists.
    session->start(query, limit, [self, weak, generation, job, item, session, limit](QList<QByteArray> paths, bool done) {
        auto run = weak.lock();
        if (!liveRun(self, run, generation) || !self->pane()) return;
        if (!job.includeHidden) paths.removeIf(hasHiddenComponent);
        auto e = std::make_shared<SearchHandles::Run::Event>();
        e->done = done;
        // The session counts distinct paths past its limit too: 501 found with a limit of 500
        // means truncated, exactly 500 does not.
        e->truncated = done && session->totalAvailable() > limit;
        if (done) {
            // Read now, because finishRun() lets the session go.
            self->answeredSources_ = session->answeredSources();
            self->namesOnly_ = session->namesOnly();
        }
        // Queued before the lookup begins, which fixes its place by arrival; two lookups may
        // finish in either order on the pool.
        run->events.push_back(e);
        const Date now = std::chrono::system_clock::now();
        // Building an item reads the disk, so it is done on the pool and not on the main thread.
        searchPool()->start([self, weak, generation, e, paths, item, filters = job.filters, now] {
            QList<FileItem> items;
            // Asked once for the batch, and only when a size filter needs it.
            const bool binary = filters.minSizeMB ? sizeUnitIsBinary() : false;
            for (const QByteArray& p : paths) {
                std::optional<FileItem> i = item(p);
                if (!i) continue;
                if (!filters.isEmpty() && !filters.matchesFields(i->isDir, i->isPackage, FileLister::pathExtension(i->name),
                                                                  i->modified, i->size, now, binary))
                    continue;
                items.append(std::move(*i));
            }
            postToMain([self, weak, generation, e, items = std::move(items)]() mutable {
                if (!liveRun(self, weak.lock(), generation)) return;
                e->items = std::move(items);
                e->ready = true;
                self->pump(generation);
            });
        });
    });
}

// The index answers once with all its hits, so this scope needs no event queue and replaces the
// list directly.
void PaneSearch::runContent(long long generation, const Job& job) {
    if (!engines_.contentEnabled || !engines_.contentEnabled() || !engines_.contentSearch) {
        // Ends as done with an empty list; contentIndexOff() lets the view tell this from a search
        // without hits.
        setPhase(SearchPhase::done());
        return;
    }
    QPointer<PaneSearch> self(this);
    std::weak_ptr<SearchHandles::Run> weak = handles_.task;
    auto item = engines_.item;
    const int limit = job.limit;
    const SearchFilters filters = job.filters;
    engines_.contentSearch(
        job.query, limit,
        [self, weak, generation, item, limit, filters](QList<ContentHit> hits) {
            if (!liveRun(self, weak.lock(), generation)) return;
            // The index gives no total, so a full page is taken to mean there may be more: 500
            // hits with a limit of 500 count as truncated, 499 do not. This is judged before
            // missing and filtered files are taken out.
            const bool truncated = hits.size() >= limit;
            const Date now = std::chrono::system_clock::now();
            searchPool()->start([self, weak, generation, item, filters, hits = std::move(hits), truncated, now] {
                QList<FileItem> items;
                QHash<QByteArray, QString> snippets;
                const bool binary = filters.minSizeMB ? sizeUnitIsBinary() : false;
                for (const auto& hit : hits) {
                    std::optional<FileItem> i = item(hit.path);
                    if (!i) continue;
                    if (!filters.isEmpty() &&
                        !filters.matchesFields(i->isDir, i->isPackage, FileLister::pathExtension(i->name), i->modified,
                                               i->size, now, binary))
                        continue;
                    // Stored under the key of the item's own url, which is the form snippet()
                    // looks up.
                    if (!hit.snippet.isEmpty()) snippets.insert(pathKey(i->url), hit.snippet);
                    items.append(std::move(*i));
                }
                postToMain([self, weak, generation, items = std::move(items), snippets = std::move(snippets),
                            truncated]() mutable {
                    if (!liveRun(self, weak.lock(), generation)) return;
                    self->replaceResults(std::move(items), std::move(snippets), generation, [self, generation, truncated] {
                        if (!self || self->generation() != generation) return;
                        // Set before finishRun(), whose signal tells the view to read it.
                        self->setTruncated(truncated);
                        self->finishRun();
                    });
                });
            });
        },
        handles_.task->stop.get_token());
}

void PaneSearch::rebuildResultKeys() {
    resultKeys_.clear();
    resultKeys_.reserve(results_.size());
    for (const FileItem& i : results_) resultKeys_.insert(pathKey(i.url));
}

// `added` must be the part of `merged` that is new: only its keys are inserted, which spares
// rebuilding the whole set for each batch.
void PaneSearch::publishMerged(QList<FileItem> merged, QList<FileItem> added) {
    results_ = std::move(merged);
    for (const FileItem& i : added) resultKeys_.insert(pathKey(i.url));
    ++resultsRevision_;
    emit resultsChanged();
    applyPendingSelection(false);
}

// `then` is called for an empty batch but not for a stale one, whose run is over and has no queue
// to move on.
void PaneSearch::appendBatch(QList<FileItem> batch, long long generation, std::function<void()> then) {
    auto finish = [&then] {
        if (then) then();
    };
    if (batch.isEmpty()) return finish();
    if (generation != generation_) return;
    // Counts what the walk brought, before repeats are removed, because the next page's skip is
    // measured in the walk's matches and not in rows of the list.
    emittedCount_ += static_cast<int>(batch.size());
    mergeBatch(std::move(batch), generation, std::move(then));
}

// Without a sort key the batch goes at the end; otherwise it is sorted and merged into the sorted
// list, here when the two are small together and on another thread when they are not.
void PaneSearch::mergeBatch(QList<FileItem> batch, long long generation, std::function<void()> then) {
    // A next page can bring an item again (the walk order shifts when files
    // are added between two walks): an item already listed is left out.
    QSet<QByteArray> seen;
    batch.removeIf([&](const FileItem& i) {
        const QByteArray key = pathKey(i.url);
        // `seen` catches a repeat within the batch, which resultKeys_ does not know yet.
        if (resultKeys_.contains(key) || seen.contains(key)) return true;
        seen.insert(key);
        return false;
    });
    // Even when all were repeats `then` must run, since pump() is waiting for it with the run
    // marked busy.
    if (batch.isEmpty()) {
        if (then) then();
        return;
    }
    const std::optional<SortKey> key = sortKey_;
    const bool asc = sortAsc_;
    // Remembered with the key and direction, so the result of a merge on another thread can be
    // checked against the list as it is when it comes back.
    const long long revision = resultsRevision_;
    if (!key) {
        QList<FileItem> merged = results_;
        merged += batch;
        publishMerged(std::move(merged), std::move(batch));
        if (then) then();
        return;
    }
    if (results_.size() + batch.size() < kOffMainThreadItems) {
        sortResults(batch, key, asc);
        publishMerged(mergeSortedResults(results_, batch, key, asc), batch);
        if (then) then();
        return;
    }
    QPointer<PaneSearch> self(this);
    auto sortedBatch = std::make_shared<QList<FileItem>>(batch);
    offMainThread(
        [existing = results_, sortedBatch, key, asc] {
            sortResults(*sortedBatch, key, asc);
            return mergeSortedResults(existing, *sortedBatch, key, asc);
        },
        [self, generation, key, asc, revision, batch, sortedBatch, then](QList<FileItem> merged) mutable {
            if (!self || self->generation_ != generation) return;
            if (self->resultsRevision_ != revision || self->sortKey_ != key || self->sortAsc_ != asc) {
                // The results were replaced or re-sorted meanwhile: merge again.
                self->mergeBatch(std::move(batch), generation, std::move(then));
                return;
            }
            self->publishMerged(std::move(merged), std::move(*sortedBatch));
            if (then) then();
        });
}

// Puts a complete set of results in place of the list in one step, for refreshes and content
// searches. A stale generation leaves the list alone and does not call `then`.
void PaneSearch::replaceResults(QList<FileItem> items, QHash<QByteArray, QString> snippets, long long generation,
                                std::function<void()> then) {
    if (generation != generation_) return;
    // Repeats are looked for only within the new items, since nothing of the old list stays.
    QSet<QByteArray> seen;
    items.removeIf([&](const FileItem& i) {
        const QByteArray key = pathKey(i.url);
        if (seen.contains(key)) return true;
        seen.insert(key);
        return false;
    });
    const std::optional<SortKey> key = sortKey_;
    const bool asc = sortAsc_;
    QPointer<PaneSearch> self(this);
    // Kept so the work can start over if the user changes the sort while the items are being
    // sorted.
    auto unsorted = std::make_shared<QList<FileItem>>(items);
    sortedResults(std::move(items), key, asc,
                  [self, generation, key, asc, unsorted, snippets = std::move(snippets), then](QList<FileItem> sorted) mutable {
                      if (!self || self->generation_ != generation) return;
                      if (self->sortKey_ != key || self->sortAsc_ != asc) {
                          self->replaceResults(std::move(*unsorted), std::move(snippets), generation, std::move(then));
                          return;
                      }
                      self->results_ = std::move(sorted);
                      self->snippets_ = std::move(snippets);
                      self->emittedCount_ = static_cast<int>(self->results_.size());
                      // The keys are rebuilt before the signal, so that whatever follows it
                      // compares with the new list.
                      self->rebuildResultKeys();
                      ++self->resultsRevision_;
                      emit self->resultsChanged();
                      // Selected items are matched to the new list, and those no longer in it drop
                      // out of the selection.
                      if (self->pane_ && !self->pane_->selection().isEmpty())
                          self->pane_->setSelection(matchListedURLs(self->pane_->selection(), self->results_));
                      if (then) then();
                  });
}

// Closes a run. The list is announced once more even if no item changed, because the phase and
// truncated_ may have. The last chance for a pending selection comes before that signal.
void PaneSearch::finishRun() {
    setPhase(SearchPhase::done());
    applyPendingSelection(true);
    ++resultsRevision_;
    emit resultsChanged();
    handles_.dropSpotlight();
}

// The first batch that holds any of the wanted items settles the selection and forgets the
// remaining keys. With none found, the keys wait for the next batch, or are dropped when the run
// is over.
void PaneSearch::applyPendingSelection(bool final) {
    if (pendingSelectionKeys_.isEmpty()) return;
    QSet<QByteArray> hit;
    for (const FileItem& i : results_)
        if (pendingSelectionKeys_.contains(pathKey(i.url))) hit.insert(i.url);
    if (hit.isEmpty()) {
        if (final) pendingSelectionKeys_.clear();
        return;
    }
    if (pane_) pane_->setSelection(hit);
    pendingSelectionKeys_.clear();
}

void PaneSearch::resortResults() {
    if (!sortKey_) return;
    // Makes an earlier sort still running on another thread stale, so only the newest one may
    // replace the list.
    ++resortGen_;
    if (results_.size() < kOffMainThreadItems) {
        // Only the order changes, so resultKeys_ and the snippets stay valid without a rebuild.
        sortResults(results_, sortKey_, sortAsc_);
        ++resultsRevision_;
        emit resultsChanged();
        return;
    }
    const long long gen = resortGen_;
    const long long revision = resultsRevision_;
    QPointer<PaneSearch> self(this);
    sortedResults(results_, sortKey_, sortAsc_, [self, gen, revision](QList<FileItem> sorted) {
        if (!self || self->resortGen_ != gen) return;
        // A batch arrived or the list was replaced during the sort. The sorted copy lacks that
        // change, so it is thrown away and the current list is sorted anew.
        if (self->resultsRevision_ != revision) {
            self->resortResults();
            return;
        }
        self->results_ = std::move(sorted);
        ++self->resultsRevision_;
        emit self->resultsChanged();
    });
}

}  // namespace brindlex
