// SPDX-License-Identifier: GPL-3.0-or-later
// The views of one pane over its coordinator: the surfaces attached to it,
// the active one and the take-over from one view to the next, and the one
// coordinator a pane keeps for its life.
#include <algorithm>
#include <utility>

#include "browserstate/panestate.h"
#include "views/filetablemodel.h"

namespace brindlex {

void FileTableCoordinator::addSurface(const std::shared_ptr<FileTableSurface>& surface) {
    if (!surface) return;
    for (const AttachedSurface& a : surfaces_)
        if (a.surface == surface.get()) return activateSurface(surface.get());
    const bool first = surfaces_.isEmpty();
    surfaces_.append(AttachedSurface{surface.get(), surface});
    if (first) {
        surface_ = surface.get();
        resetColumnFlags();
        registerActive();
    } else {
        pushSurfaceState(surface.get());
        activateSurface(surface.get());
    }
    if (ready_ && surface->typeSelects() && !keysWarmForListing_ && warmNameKeys_) {
        keysWarmForListing_ = true;
        startWarmup(model_.items());
    }
}

void FileTableCoordinator::removeSurface(FileTableSurface* surface) {
    const auto gone = std::find_if(surfaces_.begin(), surfaces_.end(),
                                   [surface](const AttachedSurface& a) { return a.surface == surface; });
    if (gone == surfaces_.end()) return;
    surfaces_.erase(gone);
    if (handoverTo_ == surface) {
        handoverTo_ = nullptr;
        handoverAnchor_.reset();
    }
    if (surface_ != surface) return;
    surface_ = surfaces_.isEmpty() ? nullptr : surfaces_.last().surface;
    registerActive();
}

void FileTableCoordinator::activateSurface(FileTableSurface* surface) {
    if (!surface || surface == surface_) return;
    if (std::none_of(surfaces_.begin(), surfaces_.end(),
                     [surface](const AttachedSurface& a) { return a.surface == surface; }))
        return;
    // The view taking over shows what the previous one showed, once it has
    // a size: the selection, or else the same first row.
    handoverAnchor_ = surface_ && ready_ ? scrollAnchor(*surface_) : std::nullopt;
    handoverTo_ = ready_ ? surface : nullptr;
    surface_ = surface;
    registerActive();
}

void FileTableCoordinator::surfaceLaidOut(FileTableSurface* surface) {
    if (!surface || surface != handoverTo_ || surface != surface_) return;
    if (surface->visibleRect().height() <= 0) return;
    handoverTo_ = nullptr;
    const std::optional<ScrollAnchor> anchor = std::exchange(handoverAnchor_, std::nullopt);
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty()) surface->scrollRowToVisible(rows.first());
    // The rows of the two views differ in height: the row half cut off at
    // the top of one would be out of sight in the other, so it comes in at
    // the top.
    else if (anchor) applyScrollAnchor(ScrollAnchor{anchor->url, std::max(0.0, anchor->delta)}, *surface);
}

void FileTableCoordinator::pushSurfaceState(FileTableSurface* surface) {
    for (FileColumn c : allFileColumns()) surface->setColumnHidden(c, hidden_[int(c)]);
    if (shownIndicator_) {
        syncingSort_ = true;
        surface->showSortIndicator(*shownIndicator_);
        syncingSort_ = false;
    }
}

void FileTableCoordinator::registerActive() {
    if (!pane_ || !surface_) return;
    for (const AttachedSurface& a : surfaces_)
        if (a.surface == surface_ && !a.handle.expired())
            PaneTableRegistry::shared().registerTable(pane_->id(), a.handle);
}

bool FileTableCoordinator::wantsNameKeys() const {
    return warmNameKeys_ &&
           std::any_of(surfaces_.begin(), surfaces_.end(), [](const AttachedSurface& a) { return a.surface->typeSelects(); });
}

// One coordinator per pane.

namespace {
// Holds a pane's coordinator as a child of the pane: it goes with the pane,
// and views still showing it keep it until they go too.
class CoordinatorHolder : public QObject {
public:
    CoordinatorHolder(std::shared_ptr<FileTableCoordinator> c, PaneState* pane)
        : QObject(pane), coordinator(std::move(c)) {
        setObjectName(QStringLiteral("fileTableCoordinator"));
    }
    std::shared_ptr<FileTableCoordinator> coordinator;
};
}  // namespace

std::shared_ptr<FileTableCoordinator> coordinatorFor(PaneState* pane, BrowserState* state, FileActions* actions) {
    if (!pane) return std::make_shared<FileTableCoordinator>(pane, state, actions);
    for (QObject* child : pane->children())
        if (auto* holder = dynamic_cast<CoordinatorHolder*>(child)) {
            if (holder->coordinator->state() != state) holder->coordinator->setPane(pane, state);
            if (actions) holder->coordinator->setActions(actions);
            return holder->coordinator;
        }
    auto made = std::make_shared<FileTableCoordinator>(pane, state, actions);
    new CoordinatorHolder(made, pane);
    return made;
}

}  // namespace brindlex
