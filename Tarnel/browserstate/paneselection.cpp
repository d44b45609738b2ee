// SPDX-License-Identifier: GPL-3.0-or-later
// Displayed items (the listing narrowed by the tag, the filter text and the
// search filters, or the search results while a search reaches beyond the
// folder), the item count line, the selection operations and the sort.

#include <algorithm>
#include <vector>

#include "brindlex/loc.h"
#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingorder.h"
#include "browser/listmatch.h"
#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"

namespace brindlex {

namespace {

// The text after the last dot, without the dot: "a.tar.gz" gives "gz". Requiring dot > 0 rules out
// both a name without a dot (-1) and a leading dot, so ".profile" has no extension.
QString pathExtension(const QString& name) {
    const int dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}


}  // namespace

// The tag belongs to the window, so a pane whose window is gone is not narrowed by any.
std::optional<QString> PaneState::tagFilter() const {
    if (BrowserState* w = owner_.data()) return w->tagFilter();
    return std::nullopt;
}

// Answers with a reference to one of three lists: the search results, those results narrowed by
// the tag, or the cached folder list. A later call may refill the list behind it, so don't keep
// iterators across calls. displayedStamp_ rises when the inputs of the answer change, which lets a
// reader detect a new list without comparing items.
const QList<FileItem>& PaneState::displayedItems() {
    const std::optional<QString> tag = tagFilter();
    if (search_->reachesBeyondFolder()) {
        // Entering the search, new results or another tag raise the stamp; repeated reads with the
        // same three leave it alone.
        if (!(displayedInSearch_ && displayedSearchRev_ == search_->resultsRevision() && displayedSearchTag_ == tag)) {
            displayedInSearch_ = true;
            displayedSearchRev_ = search_->resultsRevision();
            displayedSearchTag_ = tag;
            ++displayedStamp_;
        }
        if (!tag) return search_->results();
        // Rebuilt at every call, even when the stamp stays the same.
        displayedTagged_.clear();
        for (const FileItem& i : search_->results())
            if (i.tags.contains(*tag)) displayedTagged_.append(i);
        return displayedTagged_;
    }

    // Back from the search, the folder's cache may still match its inputs although something else
    // was displayed meanwhile. Revisions start at 0 and only rise, so -1 matches none and forces a
    // rebuild.
    if (displayedInSearch_) {
        displayedInSearch_ = false;
        displayedCacheRev_ = -1;
        ++displayedStamp_;
    }
    const SearchFilters& filters = search_->filters();
    // These four values are all that the folder list is keyed on. setItems() raises
    // itemsRevision_, so the items themselves need no comparison.
    if (displayedCacheRev_ == itemsRevision_ && displayedCacheFilter_ == filterText_ && displayedCacheTag_ == tag &&
        displayedCacheFilters_ == filters)
        return displayedCache_;

    // Read once, so that every item is judged against the same moment.
    const Date now = std::chrono::system_clock::now();
    if (filterText_.isEmpty() && !tag && filters.isEmpty()) {
        displayedCache_ = items_;  // shares the listing, no copy
    } else {
        // The unit matters only to a size limit, so it is looked up only when one is set.
        const bool binaryUnits = filters.minSizeMB ? sizeUnitIsBinary() : false;
        QList<FileItem> out;
        for (const FileItem& i : items_) {
            // An item must pass every test that is set. The text matches anywhere in the name and
            // ignores case: "rep" keeps "Report.txt".
            if (!filterText_.isEmpty() && !i.name.contains(filterText_, Qt::CaseInsensitive)) continue;
            if (tag && !i.tags.contains(*tag)) continue;
            if (!filters.isEmpty() && !filters.matchesFields(i.isDir, i.isPackage, pathExtension(i.name),
                                                             i.modified, i.size, now, binaryUnits))
                continue;
            out.append(i);
        }
        displayedCache_ = std::move(out);
    }
    displayedCacheRev_ = itemsRevision_;
    displayedCacheFilter_ = filterText_;
    displayedCacheTag_ = tag;
    displayedCacheFilters_ = filters;
    ++displayedStamp_;
    return displayedCache_;
}

// Equal counts, including 0 and 0, give the plain total. With 10 items of which 3 are displayed,
// the last form gives both numbers; a total of one has its own wording.
QString PaneState::itemCountText() {
    const long long d = displayedItems().size();
    const long long n = items_.size();
    if (d == n) return d == 1 ? Lq("共 1 项") : Lq("共 %lld 项", d);
    if (n == 1) return Lq("显示 %lld 项，共 1 项", d);
    return Lq("显示 %lld 项，共 %lld 项", d, n);
}

// Not narrowed by the tag, the filter text or the search filters, so an item they hide in the
// folder stays selected.
const QList<FileItem>& PaneState::selectionSource() const {
    return search_->reachesBeyondFolder() ? search_->results() : items_;
}

// The two revisions count independently and may both be 5, say; the flag keeps such keys apart.
std::pair<bool, long long> PaneState::selectionSourceKey() const {
    const bool inSearch = search_->reachesBeyondFolder();
    return {inSearch, inSearch ? search_->resultsRevision() : itemsRevision_};
}

// Maps each URL to its row and notes whether a URL occurs twice. Callers that use rows must check
// uniquePaths first, since the map holds one row per URL.
const PaneState::SelectionMemo& PaneState::sourceRows() const {
    SelectionMemo& m = selectionMemo_;
    const auto key = selectionSourceKey();
    if (m.sourceKey == key) return m;
    const QList<FileItem>& source = selectionSource();
    m.sourceKey = key;
    m.rowOf.clear();
    m.rowOf.reserve(source.size());
    m.uniquePaths = true;
    for (qsizetype r = 0; r < source.size(); ++r) {
        const qsizetype before = m.rowOf.size();
        // operator[] adds a missing URL, so an unchanged size means that it was there already. The
        // first row is then kept: with URLs a, b, a the map holds a=0 and b=1.
        qsizetype& row = m.rowOf[source[r].url];
        if (m.rowOf.size() == before) m.uniquePaths = false;
        else row = r;
    }
    return m;
}

// Answers from the memo while neither the selection nor its source has changed. Otherwise it takes
// the cheapest of three ways: share the whole source, look up the rows of the selected paths, or
// scan the source.
const QList<FileItem> PaneState::selectedItems() const {
    if (selection_.isEmpty()) return {};
    SelectionMemo& m = selectionMemo_;
    const auto key = selectionSourceKey();
    if (m.selectionRevision == selectionRevision_ && m.itemsKey == key) return m.items;
    const QList<FileItem>& source = selectionSource();
    QList<FileItem> out;
    if (selection_.isEveryItemOf(source)) {
        out = source;  // everything: the source itself, shared
    } else if (sourceRows().uniquePaths) {
        // In the order of the source, as the selected items are listed there.
        std::vector<qsizetype> rows;
        rows.reserve(size_t(selection_.size()));
        // A selected path that the source does not hold is skipped, so the answer can be shorter
        // than the selection.
        for (const QByteArray& url : selection_.set())
            if (auto it = m.rowOf.constFind(url); it != m.rowOf.cend()) rows.push_back(*it);
        // Distinct paths have distinct rows here, so as many rows as the source has means all of
        // them, and the source can be shared.
        if (qsizetype(rows.size()) == source.size()) {
            out = source;
        } else {
            // The set has no order; sorting rows 7, 2, 5 into 2, 5, 7 restores the listing's.
            std::sort(rows.begin(), rows.end());
            out.reserve(qsizetype(rows.size()));
            for (qsizetype r : rows) out.append(source[r]);
        }
    } else {
        // With repeated URLs one path stands for several rows, and the scan returns each of them.
        const QSet<QByteArray>& selected = selection_.set();
        for (const FileItem& i : source)
            if (selected.contains(i.url)) out.append(i);
    }
    m.selectionRevision = selectionRevision_;
    m.itemsKey = key;
    m.items = out;
    // The count belongs to the previous items; -1 has selectedFileCount() count again.
    m.fileCount = -1;
    return out;
}

long long PaneState::selectedFileCount() const {
    if (selection_.isEmpty()) return 0;
    // Must come before fileCount is read: this call refreshes the memo and resets a stale count.
    const QList<FileItem> items = selectedItems();
    SelectionMemo& m = selectionMemo_;
    if (m.fileCount < 0)
        m.fileCount = std::count_if(items.begin(), items.end(), [](const FileItem& i) { return !i.isDir && !i.isPackage; });
    return m.fileCount;
}

QList<QByteArray> PaneState::selectedFileURLs() const {
    QList<QByteArray> out;
    for (const FileItem& i : selectedItems())
        if (!i.isDir && !i.isPackage) out.append(i.url);
    return out;
}

// An empty set clears the selection, but a set with nothing from this folder leaves it as it was.
// In /a, the paths /a/x and /b/y select only /a/x. Whether a kept path is in the listing is not
// checked.
void PaneState::select(const QSet<QByteArray>& urls) {
    if (urls.isEmpty()) {
        setSelection({});
        return;
    }
    if (search_->reachesBeyondFolder()) {
        search_->selectInResults(urls);
        return;
    }
    const QByteArray here = pathKey(current_);
    QSet<QByteArray> kept;
    for (const QByteArray& u : urls)
        if (pathKey(parentPath(u)) == here) kept.insert(u);
    if (kept.isEmpty()) return;
    setSelection(kept);
}

// Works on what is displayed: with a, b, c shown and b, z selected, the result is a, c. The hidden
// z is dropped.
void PaneState::invertSelection() {
    QSet<QByteArray> shown;
    for (const FileItem& i : displayedItems()) shown.insert(i.url);
    setSelection(shown.subtract(selection_.set()));
}

// Choosing the current key again flips the direction. A new key starts descending for the three
// date keys and ascending for the others. A search beyond the folder keeps its own sort, and the
// folder's is neither changed nor stored.
void PaneState::sort(SortKey key) {
    if (search_->reachesBeyondFolder()) {
        search_->toggleSort(key);
        return;
    }
    if (key != sortKey_) {
        setSortKey(key);
        setSortAsc(!(key == SortKey::date || key == SortKey::modified || key == SortKey::added));
    } else {
        sortAsc_ = !sortAsc_;
        emit sortAscChanged();
    }
    resort();
    store().setFolderSort(rawValue(sortKey_), sortAsc_, current_);
}

// An unchanged key and direction return early, with no re-sort and no write to the store.
void PaneState::setSort(SortKey key, bool ascending) {
    if (search_->reachesBeyondFolder()) {
        search_->setSort(key, ascending);
        return;
    }
    if (key == sortKey_ && ascending == sortAsc_) return;
    setSortKey(key);
    setSortAsc(ascending);
    resort();
    store().setFolderSort(rawValue(sortKey_), sortAsc_, current_);
}

// A list of exactly 3000 items is still sorted here; 3001 go to the background, so callers can't
// count on items_ being in order on return.
void PaneState::resort() {
    if (items_.size() > mainThreadSortLimit) {
        resortInBackground();
        return;
    }
    // Sorting a copy leaves the shared listing intact; setItems() then raises the revision, which
    // makes the row and display memos stale.
    QList<FileItem> sorted = items_;
    sortListing(sorted, sortKey_, sortAsc_);
    setItems(std::move(sorted));
}

}  // namespace brindlex
