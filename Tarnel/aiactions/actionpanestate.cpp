// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/actionpanestate.h"

#include <QThreadPool>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/proposallookup.h"
#include "common/mainthread.h"
#include "common/telemetry.h"
#include "platform/defaults.h"

namespace brindlex {

ActionPaneState::ActionPaneState(BrowserState& window, Options options, QObject* parent)
    : QObject(parent), window_(&window), options_(std::move(options)) {
    if (!options_.runInBackground) {
        options_.runInBackground = [](std::function<void()> job) {
            static QThreadPool* pool = makeLifetimePool("brindlex.naming", 2);
            pool->start(std::move(job));
        };
    }
    if (!options_.model)
        options_.model = [] { return platform::Defaults::standard().text("preferredModel").value_or("qwen2.5:7b"); };
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&window, signal, this, [this] { bindPane(); });
    bindPane();
}

ActionPaneState::~ActionPaneState() {
    *alive_ = false;
    if (lookup_) lookup_->cancel();
    if (namingRequest_) namingRequest_->cancel();
}

void ActionPaneState::bindPane() {
    disconnect(selectionLink_);
    disconnect(itemsLink_);
    pane_ = window_ && !window_->paneSlots().isEmpty() ? window_->activePane() : nullptr;
    if (pane_) {
        selectionLink_ = connect(pane_, &PaneState::selectionChanged, this, [this] { selectionMoved(); });
        itemsLink_ = connect(pane_, &PaneState::itemsChanged, this, [this] { selectionMoved(); });
    }
    selectionMoved();
}

void ActionPaneState::selectionMoved() {
    const std::optional<FileItem> item = singleItem();
    const std::optional<QByteArray> url = item ? std::optional(item->url) : std::nullopt;
    if (!loadedOnce_ || url != loadedFor_) {
        loadedOnce_ = true;
        loadedFor_ = url;
        loadSelection();
    }
    emit changed();
}

BrowserState* ActionPaneState::window() const { return window_; }

ActionPaneState::Shown ActionPaneState::shown() const {
    if (!pane_) return Shown::hint;
    const qsizetype n = pane_->selection().size();
    if (n >= 2) return Shown::batch;
    return n == 1 && singleItem() ? Shown::single : Shown::hint;
}

std::optional<FileItem> ActionPaneState::singleItem() const {
    if (!pane_ || pane_->selection().size() != 1) return std::nullopt;
    const QList<FileItem> items = pane_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return items.front();
}

void ActionPaneState::setOffer(const std::optional<std::string>& kind, const QByteArray& url) {
    offeredRenameKind_ = kind;
    offeredRenameURL_ = url;
}

void ActionPaneState::clearOffer() {
    offeredRenameKind_.reset();
    offeredRenameURL_.reset();
}

void ActionPaneState::clearProposal() {
    proposal_.reset();
    emit changed();
}

void ActionPaneState::loadSelection() {
    const long long gen = ++loadGen_;
    const std::optional<FileItem> item = singleItem();
    if (offeredRenameURL_ && (!item || item->url != *offeredRenameURL_))
        Telemetry::send(Telemetry::Event::renameRejected(offeredRenameKind_.value_or("unknown")));
    clearOffer();
    if (lookup_) lookup_->cancel();
    lookup_.reset();
    match_.reset();
    thinking_ = naming_ = false;
    proposal_.reset();
    proposedURL_.reset();
    if (!item || item->isDir || !window_) {
        emit changed();
        return;
    }
    match_ = window_->cachedProposal(item->url);
    thinking_ = !match_;
    emit changed();
    QPointer<ActionPaneState> self = this;
    lookup_ = window_->proposal(item->url, options_.debounceMs, [self, gen](std::optional<ScenarioMatch> m) {
        if (!self || self->loadGen_ != gen) return;
        // The lookup has ended: with nothing found the reading text goes too.
        self->thinking_ = false;
        if (m) self->match_ = std::move(m);
        emit self->changed();
    });
}

void ActionPaneState::nameThisFile(const FileItem& item) {
    if (naming_ || !options_.propose || !window_ || !window_->scenarioStore) return;
    naming_ = true;
    proposal_.reset();
    proposedURL_.reset();
    emit changed();
    const QByteArray url = item.url;
    const bool ready = options_.ready && options_.ready();
    auto finish = [this, alive = alive_, url](Proposal p) {
        if (!*alive) return;
        const std::optional<FileItem> now = singleItem();
        if (!naming_ || !now || now->url != url) return;
        naming_ = false;
        proposal_ = std::move(p);
        proposedURL_ = url;
        emit changed();
    };
    namingRequest_ = window_->scenarioStore->analysis(
        url.toStdString(), options_.model(), false, ready,
        [this, alive = alive_, url, finish](std::optional<ScenarioAnalysis> analysis) {
            if (!*alive) return;
            auto propose = options_.propose;
            options_.runInBackground([alive, url, propose, finish, analysis = std::move(analysis)] {
                Proposal p = propose(url, analysis, {});
                postToMain([alive, finish, p = std::move(p)]() mutable {
                    if (*alive) finish(std::move(p));
                });
            });
        });
}

}  // namespace brindlex
