// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/folderpreread.h"

#include <deque>
#include <filesystem>
#include <memory>

#include <QPointer>
#include <QTimer>

#include "ai/cache/scenariocache.h"
#include "ai/readability.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {

// The setting is read at each call, so a model changed during a run applies from the next file on.
std::string preferredModel() {
    return platform::Defaults::standard().text("preferredModel").value_or("qwen2.5:7b");
}

// One run. It is held only by the step that waits (the analysis or the
// queued next step), so it ends when its window does.
class PreReadRun : public std::enable_shared_from_this<PreReadRun> {
public:
    // The generation is taken here, when the file list is fresh. Window and pane are held weakly,
    // so a run keeps neither of them alive.
    PreReadRun(BrowserState& window, PaneState& pane, std::deque<QByteArray> files, std::function<std::string()> model)
        : window_(&window), pane_(&pane), generation_(window.preReadGen()), files_(std::move(files)),
          model_(std::move(model)) {}

    void step() {
        // Must come before the window is used below, as it may have gone since the last step.
        // Returning without a new callback lets go of the last reference and so ends the run.
        if (!current() || files_.empty()) return;
        const QByteArray path = files_.front();
        // Taken off before the question is asked, so a file whose analysis gives nothing is passed
        // over and not tried again.
        files_.pop_front();
        // The callback's copy is what keeps the run alive while the analysis is pending.
        std::shared_ptr<PreReadRun> self = shared_from_this();
        window_->scenarioStore->analysis(
            path.toStdString(), model_(), false, false,
            [self, path](std::optional<ScenarioAnalysis> analysis) {
                // Only the window matters here: an answer that comes after a newer listing is
                // still reported, and the next step then ends the run.
                BrowserState* window = self->window_.data();
                if (!window) return;
                // Only the cached analysis and the one report last.
                if (analysis) window->scenarioProposal(*analysis, path, true);
                // The next file on a later turn: a stored analysis answers
                // before analysis() returns.
                QTimer::singleShot(0, window, [self] { self->step(); });
            },
            ScenarioCache::Lane::background);
    }

private:
    // The pane can be shut down while its object still exists, so the pointer alone is not enough.
    bool current() const {
        const BrowserState* window = window_.data();
        const PaneState* pane = pane_.data();
        return window && pane && !pane->isShutDown() && window->preReadGen() == generation_ && window->scenarioStore;
    }

    QPointer<BrowserState> window_;
    QPointer<PaneState> pane_;
    const long long generation_;
    std::deque<QByteArray> files_;
    std::function<std::string()> model_;
};

}  // namespace

void preReadFolder(BrowserState& window, const FolderPreReadOptions& options) {
    if (window.paneSlots().isEmpty() || !window.scenarioStore) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    std::function<std::string()> model = options.model ? options.model : preferredModel;
    // Read once for the whole filter, so that each file is looked up in the cache under the same
    // model.
    const std::string name = model();
    std::deque<QByteArray> files;
    for (const FileItem& item : pane->items()) {
        if (item.isDir || item.isPackage) continue;
        if (isIgnoredFile(std::filesystem::path(item.url.toStdString()))) continue;
        if (window.scenarioStore->cachedAnalysis(item.url.toStdString(), name, false)) continue;
        files.push_back(item.url);
    }
    if (files.empty()) return;
    // The run must be owned by a shared pointer before step(), which calls shared_from_this().
    // This temporary is gone after the line; a pending callback carries on.
    std::make_shared<PreReadRun>(window, *pane, std::move(files), std::move(model))->step();
}

// Replaces whatever hook the window had; the options live inside it.
void installFolderPreRead(BrowserState& window, FolderPreReadOptions options) {
    window.preReadHook = [options = std::move(options)](BrowserState& w) { preReadFolder(w, options); };
}

}  // namespace brindlex
