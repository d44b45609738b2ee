// SPDX-License-Identifier: GPL-3.0-or-later
// The window's answer for one selected file: the recogniser's match from
// the analysis cache, its folder offer pointed at a folder the active pane
// already lists, and the first sight of a known kind reported once.
#include <algorithm>

#include <QPointer>
#include <QString>

#include "ai/cache/scenariocache.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/proposallookup.h"
#include "common/telemetry.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {

// Read from the defaults at each call, so a changed preference counts from the next lookup on.
std::string preferredModel() {
    return platform::Defaults::standard().text("preferredModel").value_or("qwen2.5:7b");
}

// Works on a copy, so the hint follows the folders listed at the time of the call; without a
// matching folder the analysis's own hint stays.
ScenarioMatch withFolder(BrowserState& window, ScenarioMatch match) {
    if (std::optional<std::string> folder = window.matchingFolder(match.bucketKeywords)) match.folderHint = *folder;
    return match;
}

}  // namespace

// The order of the pane's items decides, not the order of the keywords: with keywords "invoice"
// and "2024" and the folders "Photos 2024" and "Invoices" listed in that order, the answer is
// "Photos 2024".
std::optional<std::string> BrowserState::matchingFolder(const std::vector<std::string>& keywords) {
    if (keywords.empty() || paneSlots().isEmpty()) return std::nullopt;
    PaneState* pane = activePane();
    if (!pane) return std::nullopt;
    for (const FileItem& item : pane->items()) {
        if (!item.isDir) continue;
        for (const std::string& keyword : keywords) {
            const QString word = QString::fromStdString(keyword);
            // A name contains the empty string, so without this check an empty keyword would match
            // the first folder.
            if (!word.isEmpty() && item.name.contains(word, Qt::CaseInsensitive)) return item.name.toStdString();
        }
    }
    return std::nullopt;
}

// The path is marked as reported last, after the other conditions hold, so an unknown kind or a
// call without `report` leaves it unmarked.
ScenarioMatch BrowserState::scenarioProposal(const ScenarioAnalysis& analysis, const QByteArray& path, bool report) {
    const ScenarioMatch& match = analysis.match;
    if (report && match.kind != ScenarioKind::unknown && scenarioStore &&
        scenarioStore->markReported(path.toStdString()))
        Telemetry::send(Telemetry::Event::scenarioDetected(std::string(rawValue(match.kind)),
                                                           std::string(rawValue(match.conf)), 1));
    return withFolder(*this, match);
}

// Goes straight to withFolder, so a look here neither starts an analysis nor reports the kind.
std::optional<ScenarioMatch> BrowserState::cachedProposal(const QByteArray& path) {
    if (!scenarioStore) return std::nullopt;
    std::optional<ScenarioAnalysis> hit = scenarioStore->cachedAnalysis(path.toStdString(), preferredModel(), false);
    if (!hit) return std::nullopt;
    return withFolder(*this, hit->match);
}

// Without a store or on a cache hit, `done` runs before this returns. Otherwise the caller must
// keep the returned lookup: the callbacks hold it weakly, and dropping it destroys the timer and
// ends the lookup.
std::shared_ptr<ProposalLookup> BrowserState::proposal(const QByteArray& path, int debounceMs,
                                                       std::function<void(std::optional<ScenarioMatch>)> done) {
    auto lookup = std::make_shared<ProposalLookup>();
    if (!scenarioStore) {
        done(std::nullopt);
        return lookup;
    }
    if (std::optional<ScenarioAnalysis> hit = scenarioStore->cachedAnalysis(path.toStdString(), preferredModel(), false)) {
        done(scenarioProposal(*hit, path, true));
        return lookup;
    }
    // The lookup owns the timer; a strong pointer in the timer's slot would keep both alive in a
    // cycle.
    std::weak_ptr<ProposalLookup> weak = lookup;
    QPointer<BrowserState> self = this;
    lookup->timer = std::make_unique<QTimer>();
    lookup->timer->setSingleShot(true);
    lookup->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(lookup->timer.get(), &QTimer::timeout, this, [self, weak, path, done] {
        std::shared_ptr<ProposalLookup> lookup = weak.lock();
        if (!self || !lookup || lookup->cancelled()) return;
        self->analyseForProposal(lookup, path, done);
    });
    // A negative pause becomes 0, which still waits for the event loop.
    lookup->timer->start(std::max(0, debounceMs));
    return lookup;
}

std::shared_ptr<ProposalLookup> BrowserState::proposalNow(const QByteArray& path,
                                                          std::function<void(std::optional<ScenarioMatch>)> done) {
    auto lookup = std::make_shared<ProposalLookup>();
    analyseForProposal(lookup, path, std::move(done));
    return lookup;
}

// Keeps the request in the lookup, which is how cancel() reaches a running analysis.
void BrowserState::analyseForProposal(const std::shared_ptr<ProposalLookup>& lookup, const QByteArray& path,
                                      std::function<void(std::optional<ScenarioMatch>)> done) {
    if (!scenarioStore) return;
    std::weak_ptr<ProposalLookup> weak = lookup;
    QPointer<BrowserState> self = this;
    lookup->request = scenarioStore->analysis(
        path.toStdString(), preferredModel(), false, false,
        [self, weak, path, done = std::move(done)](std::optional<ScenarioAnalysis> analysis) {
            // This strong pointer keeps the lookup alive while `done` runs, even if the caller
            // lets go of it there.
            std::shared_ptr<ProposalLookup> lookup = weak.lock();
            if (!self || !lookup || lookup->cancelled()) return;
            // Dropped before `done`, so that a cancel() made inside it finds no request to cancel.
            lookup->request.reset();
            done(analysis ? std::optional(self->scenarioProposal(*analysis, path, true)) : std::nullopt);
        });
}

}  // namespace brindlex
