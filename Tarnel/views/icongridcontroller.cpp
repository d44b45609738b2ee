// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/icongridcontroller.h"

#include <algorithm>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/habits.h"
#include "search/panesearch.h"
#include "views/previewhook.h"
#include "views/windowops.h"

namespace brindlex {

namespace {
// Turns clicks, rubber bands and key presses into the pane's selection. Handlers translate items
// into positions through a remembered key index, work out the new set of positions, and hand it to
// applySelection, the one place here that writes the selection, the anchor and the lead. The
// anchor is the fixed end of a range and the lead is where the next arrow starts. Positions are
// looked up afresh for every event, since only keys outlast a change of the list. A band keeps its
// own state from the first rubberBandChanged that starts outside a tile until rubberBandEnded.
const QList<FileItem> kNoItems;

// Shift is left out because handleKey uses it itself, to extend a range with the arrows.
constexpr Qt::KeyboardModifiers kPassOn = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

std::optional<IconGridDirection> arrow(int key) {
    switch (key) {
    case Qt::Key_Left: return IconGridDirection::left;
    case Qt::Key_Right: return IconGridDirection::right;
    case Qt::Key_Up: return IconGridDirection::up;
    case Qt::Key_Down: return IconGridDirection::down;
    default: return std::nullopt;
    }
}

// Both ends are included and may come in either order: range(5, 3) gives {3, 4, 5}, and range(4,
// 4) gives {4}.
QSet<long long> range(long long a, long long b) {
    QSet<long long> out;
    for (long long i = std::min(a, b); i <= std::max(a, b); ++i) out.insert(i);
    return out;
}
}  // namespace

IconGridController::IconGridController(PaneState* pane, BrowserState* state, FileActions* actions, QObject* parent)
    : QObject(parent), pane_(pane), state_(state), actions_(actions) {}

// Returns a reference, so the fallback has to be an object that outlives the call; kNoItems serves
// once the pane is gone.
const QList<FileItem>& IconGridController::shown() const { return pane_ ? pane_->displayedItems() : kNoItems; }

QHash<QByteArray, long long> IconGridController::indexByKey(const QList<FileItem>& items) {
    QHash<QByteArray, long long> keys;
    keys.reserve(items.size());
    // From the end, so that of equal keys the first is written last and
    // wins, one hash lookup per item.
    for (long long i = items.size() - 1; i >= 0; --i) keys.insert(pathKey(items[i].url), i);
    return keys;
}

// The reference points into keyMemo_ and is overwritten by a call with another list. Asking again
// for the same unchanged list leaves it alone, which is why click can hold an iterator into it
// while selectedIndices looks up the same index.
const QHash<QByteArray, long long>& IconGridController::shownIndexByKey(const QList<FileItem>& items) const {
    // The pane's stamp changes with every new list it shows; the list's
    // identity tells its shown items from any other list.
    KeyMemo& m = keyMemo_;
    const PaneState* pane = pane_.data();
    if (!m.isFor(pane, items)) {
        m.keys = indexByKey(items);
        m.pane = pane;
        m.stamp = pane ? pane->displayedStamp() : -1;
        m.data = items.constData();
        m.size = items.size();
    }
    return m.keys;
}

// The data pointer is only compared, never followed, so it may outlive its list. A new memo has
// size -1, which no list has, so the first request builds the index even when the list is empty.
bool IconGridController::KeyMemo::isFor(const PaneState* p, const QList<FileItem>& items) const {
    return pane == p && stamp == (p ? p->displayedStamp() : -1) && data == items.constData() && size == items.size();
}

void IconGridController::prepare() const {
    if (pane_) shownIndexByKey(shown());
}

bool IconGridController::isPrepared() const { return pane_ && keyMemo_.isFor(pane_.data(), shown()); }

// Walks the selection and not the items, so with the index ready the cost follows the number of
// selected paths. Selected paths that are not in the list simply drop out.
QSet<long long> IconGridController::selectedIndices(const QList<FileItem>& items) const {
    QSet<long long> out;
    if (!pane_) return out;
    const QSet<QByteArray> selection = pane_->selection();
    if (selection.isEmpty()) return out;
    const auto& keys = shownIndexByKey(items);
    for (const QByteArray& url : selection)
        if (auto it = keys.find(pathKey(url)); it != keys.end()) out.insert(*it);
    return out;
}

std::optional<long long> IconGridController::find(const QHash<QByteArray, long long>& keys,
                                                  const std::optional<QByteArray>& key) const {
    if (!key) return std::nullopt;
    if (auto it = keys.find(*key); it != keys.end()) return *it;
    return std::nullopt;
}

// Indices become raw urls for the pane but path keys for the anchor and lead. An absent or outside
// anchor or lead clears its key: with 5 items, a lead of 5 leaves none. The keys are set before
// setSelection, so whatever that call sets off already finds the new ones.
void IconGridController::applySelection(const QSet<long long>& indices, std::optional<long long> anchor,
                                        std::optional<long long> lead) {
    if (!pane_) return;
    const QList<FileItem>& items = shown();
    const long long n = items.size();
    QSet<QByteArray> urls;
    for (long long i : indices)
        if (i >= 0 && i < n) urls.insert(items[i].url);
    auto keyAt = [&](std::optional<long long> i) -> std::optional<QByteArray> {
        if (!i || *i < 0 || *i >= n) return std::nullopt;
        return pathKey(items[*i].url);
    };
    anchorKey_ = keyAt(anchor);
    leadKey_ = keyAt(lead);
    pane_->setSelection(urls);
}

void IconGridController::activatePane() {
    if (!state_ || !pane_) return;
    const int slot = state_->slotIndex(pane_);
    if (state_->activeIndex() != slot) state_->setActiveIndex(slot);
}

bool IconGridController::isActivePane() const { return state_ && pane_ && state_->activePane() == pane_; }

// With the anchor at 2, Shift-click on 5 selects 2 to 5 and keeps the anchor, so a following
// Shift-click on 0 pivots to 0 to 2.
void IconGridController::click(const FileItem& item, Qt::KeyboardModifiers modifiers) {
    activatePane();
    emit focusRequested();
    const QList<FileItem>& items = shown();
    const auto& keys = shownIndexByKey(items);
    const auto found = keys.find(pathKey(item.url));
    // An item that has left the list still activates the pane and asks for focus, but the
    // selection stays as it was.
    if (found == keys.end()) return;
    const long long i = *found;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const QSet<long long> current = shift || ctrl ? selectedIndices(items) : QSet<long long>{};
    if (shift) {
        // The range starts at the anchor if it is still shown, else at the topmost selected item,
        // else at the clicked tile itself, which then is the whole range.
        long long anchor = i;
        if (auto a = find(keys, anchorKey_)) anchor = *a;
        else if (!current.isEmpty()) anchor = *std::min_element(current.begin(), current.end());
        QSet<long long> next = range(anchor, i);
        if (ctrl) next.unite(current);
        applySelection(next, anchor, i);
    } else if (ctrl) {
        QSet<long long> next = current;
        if (next.contains(i)) next.remove(i);
        else next.insert(i);
        // A tile that was just toggled off still becomes anchor and lead, so the next Shift-click
        // ranges from it.
        applySelection(next, i, i);
    } else {
        applySelection({i}, i, i);
    }
}

void IconGridController::clickBackground() {
    activatePane();
    emit focusRequested();
    applySelection({}, std::nullopt, std::nullopt);
}

void IconGridController::rubberBandChanged(const QPointF& start, const QPointF& current,
                                           Qt::KeyboardModifiers modifiers) {
    const QList<FileItem>& items = shown();
    const long long n = items.size();
    if (!rubber_) {
        if (layout_.index(start, n)) return;  // a drag from a tile is the tile's
        activatePane();
        emit focusRequested();
        // Additivity and base are fixed when the band starts; pressing or releasing Shift or Ctrl
        // later in the drag changes nothing.
        rubberAdditive_ = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
        rubberBase_ = rubberAdditive_ ? selectedIndices(items) : QSet<long long>{};
    }
    // Sorts the corners so that a drag up or left has no negative size: (50, 80) to (20, 30)
    // becomes the rectangle from (20, 30) to (50, 80).
    rubber_ = QRectF(QPointF(std::min(start.x(), current.x()), std::min(start.y(), current.y())),
                     QPointF(std::max(start.x(), current.x()), std::max(start.y(), current.y())));
    emit rubberChanged();
    const std::vector<long long> hits = layout_.indices(*rubber_, n);
    // Rebuilt from the base on every move, so tiles the band has left are dropped again: base {1}
    // with hits 3 and 4 gives {1, 3, 4}, and shrinking to 3 gives {1, 3}.
    QSet<long long> next = rubberAdditive_ ? rubberBase_ : QSet<long long>{};
    for (long long h : hits) next.insert(h);
    if (hits.empty()) applySelection(next, std::nullopt, std::nullopt);
    else applySelection(next, hits.front(), hits.back());
}

void IconGridController::rubberBandEnded() {
    if (!rubber_) return;
    rubber_.reset();
    emit rubberChanged();
}

// Must stay in step with the tests at the top of handleKey. An empty grid also answers true,
// because handleKey takes arrows there too.
bool IconGridController::takesArrow(int key, Qt::KeyboardModifiers modifiers) const {
    return arrow(key) && !(modifiers & kPassOn) && pane_ && state_ && !state_->editingRename();
}

bool IconGridController::handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers & kPassOn) return false;
    if (!pane_ || !state_) return false;
    if (state_->editingRename()) return false;
    if (auto direction = arrow(key)) {
        const QList<FileItem>& items = shown();
        const long long n = items.size();
        if (n == 0) return true;
        activatePane();
        const auto& keys = shownIndexByKey(items);
        const std::optional<long long> anchor = find(keys, anchorKey_);
        long long c = 0;
        // Without a shown lead, an arrow starts from the edge of the selection it points to: with
        // {3, 7} selected, Left goes from 3 to 2 and Right from 7 to 8. With nothing selected it
        // picks the first item and does not move on.
        if (auto lead = find(keys, leadKey_)) {
            c = *lead;
        } else if (const QSet<long long> selected = selectedIndices(items); selected.isEmpty()) {
            applySelection({0}, 0, 0);
            emit scrollToIndex(0);
            return true;
        } else {
            const bool backward = *direction == IconGridDirection::left || *direction == IconGridDirection::up;
            c = backward ? *std::min_element(selected.begin(), selected.end())
                         : *std::max_element(selected.begin(), selected.end());
        }
        const long long t = layout_.neighbor(c, *direction, n);
        if (modifiers & Qt::ShiftModifier) {
            // Only the lead moves, so reversing direction shrinks the range: anchor 2 and lead 4,
            // Shift+Right gives 2 to 5, then Shift+Left gives 2 to 4 again.
            const long long a = anchor.value_or(c);
            applySelection(range(a, t), a, t);
        } else {
            applySelection({t}, t, t);
        }
        if (t >= 0 && t < n) emit scrollToIndex(t);
        return true;
    }
    switch (iconKeyCommand(key, text, returnKeyOpens(), pane_->search().isActive())) {
    case IconKeyCommand::rename: {
        const QList<FileItem> selected = pane_->selectedItems();
        // Several selected items, none, or an inactive pane start no rename, yet the key still
        // counts as taken.
        if (selected.size() == 1 && isActivePane()) {
            // The name as shown: a name that is not valid UTF-8 then compares
            // equal when left alone, and renames nothing.
            state_->setRenameText(selected.front().name);
            state_->setEditingRename(selected.front().url);
        }
        return true;
    }
    case IconKeyCommand::open:
        // Opening is handed the browser state and not this pane, so the pane is made the active
        // one first.
        activatePane();
        if (actions_) openSelectedItems(*state_, *actions_);
        return true;
    case IconKeyCommand::quickLook: {
        QList<QByteArray> urls;
        for (const FileItem& it : pane_->selectedItems()) urls << it.url;
        // A preview that is already visible can still be toggled when it is reported unavailable;
        // the status message appears only when it is neither.
        if (!PreviewHook::shared().isAvailable() && !PreviewHook::shared().isVisible())
            { if (state_) state_->setStatus(PreviewHook::unavailableReason()); }
        else if (!urls.isEmpty()) PreviewHook::shared().toggle(urls, previewClaimant_.data());
        return true;
    }
    case IconKeyCommand::exitSearch:
        activatePane();
        pane_->search().exit();
        return true;
    case IconKeyCommand::none:
        return false;
    }
    return false;
}

}  // namespace brindlex
