// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/panesearch.h"

#include <algorithm>

#include <QFile>
#include <QTimer>

#include "browser/pathkey.h"
#include "common/observed.h"
#include "browser/listmatch.h"

namespace brindlex {

PaneSearch::PaneSearch(QObject* parent) : QObject(parent) {}

PaneSearch::~PaneSearch() = default;

std::optional<QString> PaneSearch::snippet(const QByteArray& url) const {
    auto it = snippets_.find(pathKey(url));
    if (it == snippets_.end()) return std::nullopt;
    return it.value();
}

QString PaneSearch::currentQuery() const { return pane_ ? pane_->filterText().trimmed() : QString(); }

bool PaneSearch::showsResults() const {
    if (scope_ == SearchScope::folder) return false;
    if (!currentQuery().isEmpty()) return true;
    if (scope_ == SearchScope::content) return false;
    return !filters_.isEmpty();
}

bool PaneSearch::isActive() const {
    return barVisible_ || scope_ != SearchScope::folder || !filters_.isEmpty() ||
           (pane_ && !pane_->filterText().isEmpty());
}

void PaneSearch::setPhase(const SearchPhase& p) { assignAndNotify(this, phase_, p, &PaneSearch::phaseChanged); }

void PaneSearch::setBarVisible(bool v) { assignAndNotify(this, barVisible_, v, &PaneSearch::barVisibleChanged); }

void PaneSearch::setScopeField(SearchScope s) { assignAndNotify(this, scope_, s, &PaneSearch::scopeChanged); }

void PaneSearch::setFiltersField(const SearchFilters& f) { assignAndNotify(this, filters_, f, &PaneSearch::filtersChanged); }

void PaneSearch::setSortFields(std::optional<SortKey> key, bool asc) {
    if (key == sortKey_ && asc == sortAsc_) return;
    sortKey_ = key;
    sortAsc_ = asc;
    emit sortChanged();
}

void PaneSearch::queryDidChange() {
    const QString text = pane_ ? pane_->filterText() : QString();
    if (text == lastQuery_) return;
    lastQuery_ = text;
    if (!text.isEmpty()) setBarVisible(true);
    if (scope_ == SearchScope::folder) return;
    limit_ = pageSize();
    startSearch({scope_ == SearchScope::thisMac ? 0.3 : 0.2, false, false});
}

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
    if (old == SearchScope::folder) beginResultsSelection();
    startSearch({0, false, false});
}

void PaneSearch::setFilters(const SearchFilters& f) {
    if (f == filters_) return;
    setFiltersField(f);
    setBarVisible(true);
    if (scope_ != SearchScope::folder) {
        limit_ = pageSize();
        startSearch({0, false, false});
    }
}

void PaneSearch::exit() {
    if (scope_ != SearchScope::folder) {
        setScopeField(SearchScope::folder);
        resetToFolder();
        finishResults(true);
    } else {
        resetToFolder();
        cancel();
    }
}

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
    lastQuery_.clear();
}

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

void PaneSearch::dropRefreshTimer() {
    if (!refreshTimer_) return;
    refreshTimer_->stop();
    refreshTimer_->deleteLater();
    refreshTimer_ = nullptr;
}

void PaneSearch::cancel() {
    ++generation_;
    dropRefreshTimer();
}

void PaneSearch::clearResults() {
    results_.clear();
    snippets_.clear();
    truncated_ = false;
    emittedCount_ = 0;
    ++resultsRevision_;
    emit resultsChanged();
}

void PaneSearch::beginResultsSelection() {
    savedSelection_ = pane_ ? pane_->selection() : QSet<QByteArray>{};
    if (pane_) pane_->setSelection({});
    clearResults();
}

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

void PaneSearch::refreshAfterFolderChange() {
    if (scope_ == SearchScope::folder || !showsResults()) return;
    dropRefreshTimer();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    refreshTimer_ = timer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (refreshTimer_ != timer) return;
        refreshTimer_ = nullptr;
        timer->deleteLater();
        startSearch({0, true, false});
    });
    timer->start(250);
}

void PaneSearch::publishResults(QList<FileItem> results, bool truncated) {
    results_ = std::move(results);
    truncated_ = truncated;
    emittedCount_ = static_cast<int>(results_.size());
    ++resultsRevision_;
    emit resultsChanged();
    if (!pendingSelectionKeys_.isEmpty() && pane_) {
        QSet<QByteArray> hit;
        for (const FileItem& i : results_)
            if (pendingSelectionKeys_.contains(pathKey(i.url))) hit.insert(i.url);
        if (!hit.isEmpty()) {
            pendingSelectionKeys_.clear();
            pane_->setSelection(hit);
        }
    }
}

void PaneSearch::startSearch(const StartRequest& r) {
    if (runner_) runner_(*this, r);
}

void PaneSearch::resortResults() {
    if (results_.size() < 2 || !sortKey_) return;
    ++resortGen_;
    QList<FileItem> sorted = results_;
    const auto key = sortKey_;
    const bool asc = sortAsc_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const FileItem& a, const FileItem& b) { return searchResultPrecedes(a, b, key, asc); });
    results_ = std::move(sorted);
    ++resultsRevision_;
    emit resultsChanged();
}

}  // namespace brindlex
