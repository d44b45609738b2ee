// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/selectionproposal.h"


#include "aiactions/namingdefaults.h"
#include "aiactions/rowproposals.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/mainthread.h"

namespace brindlex {

// Carries a single-file selection through to a proposal in that file's row. bindPane() follows the
// active pane, selectionMoved() drops work for another file and starts the pause, start() asks the
// window's cache for an analysis, a background job runs options_.propose, and apply() writes the
// row back on the main thread. pending_ names the file in hand and each run has its own stop
// source, so a late result is recognised and dropped.
SelectionProposal::SelectionProposal(BrowserState& window, Options options, QObject* parent)
    : QObject(parent), window_(&window), options_(std::move(options)) {
    if (!options_.runInBackground) options_.runInBackground = runOnNamingPool;
    if (!options_.model) options_.model = preferredModelName;
    debounce_.setSingleShot(true);
    debounce_.setInterval(options_.debounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { start(); });
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&window, signal, this, [this] { bindPane(); });
    bindPane();
}

SelectionProposal::~SelectionProposal() {
    *alive_ = false;
    cancel();
}

void SelectionProposal::bindPane() {
    // The previous pane's link goes first, or selection changes in a pane no longer active would
    // still start proposals.
    disconnect(selectionLink_);
    pane_ = window_ && !window_->paneSlots().isEmpty() ? window_->activePane() : nullptr;
    if (pane_) selectionLink_ = connect(pane_, &PaneState::selectionChanged, this, [this] { selectionMoved(); });
    selectionMoved();
}

std::optional<QByteArray> SelectionProposal::selectedFile() const {
    // One selected item first: a select all would list every file for nothing.
    if (!pane_ || pane_->selectedCount() != 1) return std::nullopt;
    const QList<QByteArray> files = pane_->selectedFileURLs();
    if (files.size() != 1) return std::nullopt;
    return files.front();
}

// Ends the run at whatever stage it has reached: the pause, the cache request or the background
// job. Safe to repeat, since each handle is tested before use and then reset.
void SelectionProposal::cancel() {
    debounce_.stop();
    if (request_) request_->cancel();
    request_.reset();
    if (stop_) stop_->request_stop();
    stop_.reset();
    pending_.clear();
}

bool SelectionProposal::ready() {
    if (!options_.ready) return false;
    // The answer is reused until kRecheckMs has passed, so moving quickly through rows does not
    // ask for each one; refresh() invalidates the clock to force a new question.
    if (!readyAsked_.isValid() || readyAsked_.elapsed() >= kRecheckMs) {
        ready_ = options_.ready();
        readyAsked_.start();
    }
    return ready_;
}

void SelectionProposal::refresh() {
    readyAsked_.invalidate();
    selectionMoved();
}

void SelectionProposal::selectionMoved() {
    const std::optional<QByteArray> file = selectedFile();
    if (file && *file == pending_) return;  // already on its way
    // Comes before the checks below, so that an empty or multiple selection also ends the earlier
    // file's run.
    cancel();
    if (!file || !options_.propose || !ready()) return;
    // The selected row itself (the selection's memo), not a walk through the folder.
    for (const FileItem& item : pane_->selectedItems())
        if (item.url == *file && (item.suggestion() || !item.reason().isEmpty())) return;
    pending_ = *file;
    // Passing over A, B and C with less than debounceMs between them lets only C reach start(), as
    // each move stops the timer first.
    debounce_.start();
}

void SelectionProposal::start() {
    if (!window_ || !window_->scenarioStore || pending_.isEmpty()) return;
    const QByteArray path = pending_;
    auto stop = std::make_shared<std::stop_source>();
    // The callbacks hold this source themselves, so they still see the stop request after cancel()
    // has reset stop_.
    stop_ = stop;
    const std::string model = options_.model();
    request_ = window_->scenarioStore->analysis(
        path.toStdString(), model, false, false,
        [this, alive = alive_, path, stop, model](std::optional<ScenarioAnalysis> analysis) {
            if (!*alive || stop->stop_requested() || !analysis || !window_) return;
            // The stamp of the file as it was read: a change after it makes
            // the proposal stale.
            const std::optional<FileStamp> stamp = RowProposals::analysedStamp(*window_, path);
            // Copied here because the background job must not touch this object, which may be
            // destroyed meanwhile; `this` is used again only on the main thread, after the test of
            // `alive`.
            auto propose = options_.propose;
            options_.runInBackground([this, alive, path, stop, propose, model, stamp, analysis = std::move(*analysis)] {
                if (stop->stop_requested()) return;
                Proposal p = propose(path, analysis, stop->get_token());
                postToMain([this, alive, path, stop, model, stamp, p = std::move(p)] {
                    if (!*alive || stop->stop_requested() || pending_ != path) return;
                    request_.reset();
                    // Recorded only when a row took the proposal and a stamp is known, since
                    // RowProposals could not otherwise tell whether the file has changed.
                    if (apply(p) && stamp && window_) RowProposals::of(*window_).record(p, model, *stamp);
                });
            });
        });
}

bool SelectionProposal::apply(const Proposal& p) {
    if (!pane_) return false;
    QList<FileItem> items = pane_->items();
    for (FileItem& item : items) {
        if (item.url != p.url) continue;
        item.setSuggestion(p.changed ? std::optional<QString>(p.newName) : std::nullopt);
        item.setConf(p.confidence);
        item.setReason(p.reason);
        // A name the model is not sure of is offered, not ticked.
        item.accept = p.changed && p.confidence != QStringLiteral("low");
        pane_->setItems(std::move(items));
        return true;
    }
    return false;
}

}  // namespace brindlex
