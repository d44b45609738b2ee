// SPDX-License-Identifier: GPL-3.0-or-later
// PaneSearch: the search state of one pane tab — scope, filters, the results
// that replace the listing while a search reaches beyond the folder, their
// order, the phase the status strip shows, and the selection saved when a
// results search began, and the runs that fill `results`: the name walk of
// the subfolders (RecursiveSearch on the "brindlex.search" pool), the whole
// computer (a SpotlightSession) and the content index (ContentIndex).
//
// Runs: every start cancels the last (the generation moves on, the walk's
// flag is set, the session stopped); a result that comes back checks the
// generation at each hop to the main thread and is dropped when it moved on.
// A batch is merged into the sorted results; from 500 items on, sorts and
// merges run on the search pool and are redone when the results or their
// order changed meanwhile. An item already in the results is never added a
// second time. Main thread only; observable fields signal only on a real
// change.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QByteArray>
#include <QString>
#include <QTimer>

#include "browser/records.h"
#include "common/cancelflag.h"
#include "search/recursivesearch.h"
#include "search/resultorder.h"
#include "search/searchfilters.h"
#include "search/spotlight.h"

namespace brindlex {

class ContentIndex;

// One hit of the content index, as the content scope uses it.
struct ContentHit {
    QByteArray path;
    QString snippet;
};

// The pane as its search sees it: the filter text, the selection and the
// listing. Implemented by the pane that owns the search.
class SearchPane {
public:
    virtual ~SearchPane() = default;
    virtual QString filterText() const = 0;
    virtual void setFilterText(const QString& text) = 0;
    // Const, so that a loop over the answer never copies the set it shares.
    virtual const QSet<QByteArray> selection() const = 0;
    virtual void setSelection(const QSet<QByteArray>& urls) = 0;
    virtual const QList<FileItem>& items() const = 0;
    // The folder the pane shows, and whether its window shows hidden files.
    virtual QByteArray searchRoot() const = 0;
    virtual bool showsHidden() const = 0;
};

// What a run of the search uses, replaceable in tests: the name walk, the
// whole-computer session, the content index, the item builder and the clock
// of the typing pause.
struct SearchEngines {
    std::function<RecursiveSearch::Outcome(const RecursiveSearch::Config&, const CancelFlag&,
                                           const RecursiveSearch::BatchSink&)>
        recursive;
    SpotlightFactory spotlight;
    // The content index the window shows (its off view, its switch), and
    // its two calls the content scope makes: whether it is on, and the hits
    // for a query in relevance order, handed back on the main thread.
    std::function<ContentIndex*()> contentIndex;
    std::function<bool()> contentEnabled;
    std::function<void(const QString& query, int limit, std::function<void(QList<ContentHit>)> done, std::stop_token stop)>
        contentSearch;
    // Runs on a worker: the item of a found path (FileLister::item), or
    // nothing when the file is gone.
    std::function<std::optional<FileItem>(const QByteArray&)> item;
    // Calls `fire` after the delay unless `context` is gone.
    std::function<void(int milliseconds, QObject* context, std::function<void()> fire)> after;
    static SearchEngines standard();
};

class PaneSearch;

// What the running search holds: its run, the pending refresh and the
// whole-computer session. Dropping it (a new run, an exit, the tab closing)
// stops all three; a session is stopped on the main thread.
class SearchHandles {
public:
    SearchHandles() = default;
    ~SearchHandles();
    SearchHandles(const SearchHandles&) = delete;
    SearchHandles& operator=(const SearchHandles&) = delete;

    struct Run;
    std::shared_ptr<Run> task;
    std::shared_ptr<int> refresh;  // identifies the pending refresh
    std::unique_ptr<SpotlightSession> spotlight;

    void cancelTask();
    void dropSpotlight();
};

// The state shown by the search's status strip.
struct SearchPhase {
    enum class Kind { idle, searching, done, failed };
    Kind kind = Kind::idle;
    QString message;  // for failed
    static SearchPhase idle() { return {}; }
    static SearchPhase searching() { return {Kind::searching, {}}; }
    static SearchPhase done() { return {Kind::done, {}}; }
    static SearchPhase failed(QString m) { return {Kind::failed, std::move(m)}; }
    bool operator==(const SearchPhase&) const = default;
};

// The search state of one pane tab (see the file comment).
class PaneSearch : public QObject {
    Q_OBJECT
public:
    // How a run starts (see startSearch).
    struct StartRequest {
        double delaySeconds = 0;
        bool keepResults = false;
        bool nextPage = false;
    };
    // The snapshot a run works from.
    struct Job {
        SearchScope scope = SearchScope::folder;
        QString query;
        SearchFilters filters;
        QByteArray root;
        bool includeHidden = false;
        int limit = 0;
        int skip = 0;
    };

    explicit PaneSearch(QObject* parent = nullptr);
    ~PaneSearch() override;

    SearchPane* pane() const { return pane_; }
    void setPane(SearchPane* pane) { pane_ = pane; }
    // The standard engines unless replaced (tests).
    void setEngines(SearchEngines engines) { engines_ = std::move(engines); }
    const SearchEngines& engines() const { return engines_; }

    SearchScope scope() const { return scope_; }
    const SearchFilters& filters() const { return filters_; }
    bool barVisible() const { return barVisible_; }
    const QList<FileItem>& results() const { return results_; }
    long long resultsRevision() const { return resultsRevision_; }
    const SearchPhase& phase() const { return phase_; }
    bool truncated() const { return truncated_; }
    std::optional<SortKey> sortKey() const { return sortKey_; }
    bool sortAsc() const { return sortAsc_; }
    long long generation() const { return generation_; }
    int limit() const { return limit_; }
    const QString& lastQuery() const { return lastQuery_; }
    const QSet<QByteArray>& pendingSelectionKeys() const { return pendingSelectionKeys_; }
    int emittedCount() const { return emittedCount_; }
    std::optional<QString> snippet(const QByteArray& url) const;
    // The content index the content scope searches.
    ContentIndex* contentIndex() const;
    // The content scope with the index switched off (the results area shows
    // the index's off view).
    bool contentIndexOff() const;
    // The sources that answered the last whole-computer run, and whether it
    // searched names only (for the status strip).
    const QStringList& answeredSources() const { return answeredSources_; }
    bool searchedNamesOnly() const { return namesOnly_; }

    // True when the search reaches beyond the folder: results replace the listing.
    bool reachesBeyondFolder() const { return scope_ != SearchScope::folder; }
    QString currentQuery() const;
    bool showsResults() const;
    bool isActive() const;

    void setPhase(const SearchPhase& p);
    void setBarVisible(bool v);

    void queryDidChange();
    void setScope(SearchScope s);
    void setFilters(const SearchFilters& f);
    void exit();
    void endResultsSearch();
    void finishResults(bool restoreSelection);
    void cancel();
    void clearResults();
    void beginResultsSelection();
    void selectInResults(const QSet<QByteArray>& urls);
    void toggleSort(SortKey key);
    void setSort(SortKey key, bool ascending);
    void refreshAfterFolderChange();
    // The status strip's next page.
    void showMore();

    // Starts a run, replacing any run of this search.
    void startSearch(const StartRequest& r);
    // Merges one batch into the results (off the main thread from 500
    // items); `then` runs once it is published or dropped.
    void appendBatch(QList<FileItem> batch, long long generation, std::function<void()> then = {});
    // Replaces the results and snippets with a complete list, sorted by the
    // current order.
    void replaceResults(QList<FileItem> items, QHash<QByteArray, QString> snippets, long long generation,
                        std::function<void()> then = {});
    void finishRun();
    void applyPendingSelection(bool final);
    void setTruncated(bool t) { truncated_ = t; }

signals:
    void scopeChanged();
    void filtersChanged();
    void barVisibleChanged();
    void resultsChanged();
    void phaseChanged();
    void sortChanged();

private:
    // Filters, bar, sort, page size, filter text and last query back to a plain folder view.
    void resetToFolder();
    int pageSize() const { return scope_ == SearchScope::content ? 500 : recursivePageSize_; }
    void resortResults();
    Job makeJob(const StartRequest& r) const;
    void runJob(long long generation, const Job& job, bool keepResults);
    void runSubfolders(long long generation, const Job& job, bool keepResults);
    void runThisMac(long long generation, const Job& job, bool keepResults);
    void runContent(long long generation, const Job& job);
    void publishMerged(QList<FileItem> merged, QList<FileItem> added);
    void mergeBatch(QList<FileItem> batch, long long generation, std::function<void()> then);
    void pump(long long generation);
    void rebuildResultKeys();
    void setSortFields(std::optional<SortKey> key, bool asc);
    void setScopeField(SearchScope s);
    void setFiltersField(const SearchFilters& f);

    SearchScope scope_ = SearchScope::folder;
    SearchFilters filters_;
    bool barVisible_ = false;
    QList<FileItem> results_;
    long long resultsRevision_ = 0;
    SearchPhase phase_;
    bool truncated_ = false;
    std::optional<SortKey> sortKey_ = SortKey::name;
    bool sortAsc_ = true;
    QHash<QByteArray, QString> snippets_;
    SearchPane* pane_ = nullptr;
    long long generation_ = 0;
    std::optional<QSet<QByteArray>> savedSelection_;
    int recursivePageSize_ = 5000;
    int limit_ = 5000;
    int emittedCount_ = 0;
    QSet<QByteArray> pendingSelectionKeys_;
    QString lastQuery_;
    long long resortGen_ = 0;
    QSet<QByteArray> resultKeys_;  // pathKey of every result
    QStringList answeredSources_;
    bool namesOnly_ = false;
    SearchEngines engines_ = SearchEngines::standard();
    SearchHandles handles_;
};

}  // namespace brindlex
