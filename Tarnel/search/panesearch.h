// SPDX-License-Identifier: GPL-3.0-or-later
// PaneSearch: the search state of one pane tab — scope, filters, the results
// that replace the listing while a search reaches beyond the folder, their
// order, the phase the status strip shows, and the selection saved when a
// results search began. The searches that fill `results` are plugged in
// through `runner`; without one, starting a search does nothing. Main thread
// only; observable fields signal only on a real change.
#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QByteArray>
#include <QString>
#include <QTimer>

#include "browser/records.h"
#include "search/resultorder.h"
#include "search/searchfilters.h"

namespace brindlex {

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
    // A request to run the search (filled in by the search runs).
    struct StartRequest {
        double delaySeconds = 0;
        bool keepResults = false;
        bool nextPage = false;
    };
    using Runner = std::function<void(PaneSearch& search, const StartRequest& request)>;

    explicit PaneSearch(QObject* parent = nullptr);
    ~PaneSearch() override;

    SearchPane* pane() const { return pane_; }
    void setPane(SearchPane* pane) { pane_ = pane; }
    void setRunner(Runner r) { runner_ = std::move(r); }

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
    std::optional<QString> snippet(const QByteArray& url) const;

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

    // Replaces the results (a run's publication): raises the revision and
    // selects pending URLs that turned up.
    void publishResults(QList<FileItem> results, bool truncated = false);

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
    void startSearch(const StartRequest& r);
    void resortResults();
    void setSortFields(std::optional<SortKey> key, bool asc);
    void setScopeField(SearchScope s);
    void setFiltersField(const SearchFilters& f);
    void dropRefreshTimer();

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
    Runner runner_;
    QTimer* refreshTimer_ = nullptr;
};

}  // namespace brindlex
