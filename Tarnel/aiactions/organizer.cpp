// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/organizer.h"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>
#include <QSet>

#include "ai/modelfiles.h"
#include "ai/progresstext.h"
#include "aiactions/namingdefaults.h"
#include "aiactions/rowproposals.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "common/mainthread.h"

namespace brindlex {

// A running server wins over a model file on disk; with neither, "regex" is left.
std::string organizeTier(bool ollamaUp, bool hasModelFile) {
    if (ollamaUp) return "ollama";
    return hasModelFile ? "builtin_qwen" : "regex";
}

// Average time per finished file times the files left, rounded up: 4 of 10 done in 8 seconds gives
// 2 * 6 = 12. Too few files or too short a time gives no estimate, which also rules out a division
// by zero.
std::optional<long long> organizeEstimate(long long finished, long long total, double elapsed) {
    if (finished < 3 || elapsed < 2.0) return std::nullopt;
    return static_cast<long long>(std::ceil(elapsed / double(finished) * double(total - finished)));
}

namespace {

// Files are asked and named three at a time, and the rows are rewritten once per batch; 7 files
// make batches of 3, 3 and 1.
constexpr qsizetype batchSize = 3;

// One run over a list of files. It lives as long as the window's handle or
// an unfinished child holds it; every step is on the main thread.
class OrganizeRun final : public TaskHandle, public std::enable_shared_from_this<OrganizeRun> {
public:
    // options_ refers into what keep_ owns, so keep_ must stay declared before it: members are
    // initialised in declaration order.
    OrganizeRun(BrowserState& window, QList<QByteArray> urls, bool allowDownload, std::function<void()> done,
                std::shared_ptr<const OrganizeOptions> options)
        : window_(&window), urls_(std::move(urls)), allowDownload_(allowDownload), done_(std::move(done)),
          keep_(std::move(options)), options_(*keep_) {}

    // Only asks for the end. Children in flight still count down, and the last of them leads
    // through endBatch() to finish(), which clears the window's state. A second call does nothing.
    void cancel() override {
        if (stop_.stop_requested()) return;
        stop_.request_stop();
        for (const auto& request : requests_) request->cancel();
    }

    void start() {
        BrowserState& w = *window_;
        const bool ollamaUp = w.ollamaUp();
        options_.report(Telemetry::Event::modelUsed(
            organizeTier(ollamaUp, options_.hasModelFile && options_.hasModelFile()), 0));
        pane_ = w.paneSlots().isEmpty() ? nullptr : w.activePane();
        // Remembers that there was a pane, so that a null pane_ later can be told apart as a
        // closed tab.
        hadPane_ = pane_;
        w.setScanning(true);
        w.setProgress(0);
        model_ = options_.model();
        modelReady_ = options_.modelReady && options_.modelReady(ollamaUp);
        total_ = urls_.size();
        w.setOrganizeDone(0);
        w.setOrganizeTotal(total_);
        w.setOrganizeETA(std::nullopt);
        started_ = options_.seconds();
        const QSet<QByteArray> run(urls_.begin(), urls_.end());
        // Marks the rows of this run; finish() takes the mark off those that never got an answer.
        rewriteRows([&run](FileItem& item) {
            if (!run.contains(item.url)) return false;
            item.organizing = true;
            return true;
        });
        w.setStatus(Lq("正在整理 %lld / %lld", 0LL, total_));
        // A cancel that arrived during the setup above ends the run before a file is asked.
        if (stop_.stop_requested()) return finish();
        startBatch();
    }

private:
    // Changes the rows that `edit` touches, in one assignment.
    template <class Edit>
    void rewriteRows(Edit&& edit) {
        // Works on a copy of the current items at each call, because the listing may have changed
        // between batches. edit() stands left of the || so that it runs for every row; the other
        // way round it would stop after the first change.
        if (!pane_) return;
        QList<FileItem> items = pane_->items();
        bool changed = false;
        for (FileItem& item : items) changed = edit(item) || changed;
        if (changed) pane_->setItems(std::move(items));
    }

    void startBatch() {
        batch_.clear();
        requests_.clear();
        const qsizetype end = std::min(next_ + batchSize, urls_.size());
        // A child that ends while this loop still runs would bring the count to zero and close the
        // batch early. The flag holds that back, and the check after the loop closes the batch if
        // nothing is left by then.
        launching_ = true;
        for (qsizetype i = next_; i < end; ++i) startChild(urls_[i]);
        next_ = end;
        launching_ = false;
        if (outstanding_ == 0) endBatch();
    }

    void startChild(const QByteArray& url) {
        // Counted before anything can answer; each child gives this back once, in childEnded().
        ++outstanding_;
        auto self = shared_from_this();
        // Without an analysis store the file still goes on to the naming step, so the count stays
        // balanced.
        if (!window_ || !window_->scenarioStore) return analysed(url, std::nullopt);
        requests_.push_back(window_->scenarioStore->analysis(
            url.toStdString(), model_, allowDownload_, modelReady_,
            [self, url](std::optional<ScenarioAnalysis> analysis) { self->analysed(url, std::move(analysis)); }));
    }

    // Second step of a child, also reached when the analysis found nothing. The worker job gets
    // its own copies of the token, the model and the proposal function; it carries the run only to
    // hand the result back on the main thread.
    void analysed(const QByteArray& url, std::optional<ScenarioAnalysis> analysis) {
        auto self = shared_from_this();
        const std::stop_token stop = stop_.get_token();
        options_.runInBackground([self, url, stop, analysis = std::move(analysis), propose = options_.propose,
                                  model = model_, allowDownload = allowDownload_] {
            std::optional<Proposal> proposal;
            // A cancelled run names nothing more; a naming the cancel cut
            // short is no proposal either.
            if (!stop.stop_requested() && propose) {
                Proposal p = propose(url, model, allowDownload, analysis, stop);
                if (!stop.stop_requested()) proposal = std::move(p);
            }
            postToMain([self, url, proposal = std::move(proposal)] { self->childEnded(url, proposal); });
        });
    }

    void childEnded(const QByteArray& url, const std::optional<Proposal>& proposal) {
        // Only files with a proposal count as finished, so a cancelled batch does not push the
        // progress up.
        if (proposal) {
            batch_[url] = *proposal;
            ++finished_;
            if (window_) window_->setProgress(double(finished_) / double(total_));
        }
        // Falls without a proposal too; otherwise a cancelled child would leave the run open for
        // good.
        if (--outstanding_ == 0 && !launching_) endBatch();
    }

    void endBatch() {
        requests_.clear();
        // A closed window or tab ends the run here.
        if (!window_ || (hadPane_ && !pane_)) return finish();
        BrowserState& w = *window_;
        RowProposals& written = RowProposals::of(w);
        // Rows are matched by path, so files that left the listing meanwhile are simply not
        // written.
        rewriteRows([&](FileItem& item) {
            const auto found = batch_.find(item.url);
            if (found == batch_.end()) return false;
            const Proposal& p = found->second;
            item.organizing = false;
            item.setConf(p.confidence);
            item.setReason(p.reason);
            item.setSuggestion(p.changed ? std::optional<QString>(p.newName) : std::nullopt);
            // A name of low confidence is shown but left unticked, so the user has to choose it.
            item.accept = p.changed && p.confidence != QLatin1String("low");
            // What the row now shows is the pane's answer for this file too.
            if (const std::optional<FileStamp> stamp = RowProposals::analysedStamp(w, item.url))
                written.record(p, model_, *stamp);
            return true;
        });
        w.setOrganizeDone(finished_);
        const std::optional<long long> eta = organizeEstimate(finished_, total_, options_.seconds() - started_);
        w.setOrganizeETA(eta);
        w.setStatus(organizeProgressText(finished_, total_, eta));
        // Tested after the rows are written, so that proposals read before a cancel are kept, as
        // the final status says.
        if (next_ >= urls_.size() || stop_.stop_requested()) return finish();
        startBatch();
    }

    // The single way out for normal, cancelled and closed runs. The window part is skipped when
    // the window is gone, but the caller's callback still runs.
    void finish() {
        const bool cancelled = stop_.stop_requested();
        if (window_) {
            BrowserState& w = *window_;
            rewriteRows([](FileItem& item) {
                if (!item.organizing) return false;
                item.organizing = false;
                return true;
            });
            w.setScanning(false);
            w.setOrganizeETA(std::nullopt);
            // The counts come from the pane's rows as they are now. With nothing suggested and
            // nothing kept in an uncancelled run, the last progress text stays.
            const OrganizeCounts c = pane_ ? organizeCounts(pane_->items()) : OrganizeCounts{};
            if (hadPane_ && !pane_)
                w.setStatus({});  // its tab closed: no progress is left to tell
            else if (cancelled)
                w.setStatus(c.suggested == 1 ? Lq("已取消整理，已读到的 1 个建议保留")
                                             : Lq("已取消整理，已读到的 %lld 个建议保留", c.suggested));
            else if (c.suggested >= 1)
                w.setStatus(organizeSummaryText(c.suggested, c.accepted, c.lowConfidence, c.kept));
            else if (c.kept == 1)
                w.setStatus(Lq("看过 1 个文件：都已是合适的名字，或没读出可命名的内容（原因见「读到」列）"));
            else if (c.kept > 1)
                w.setStatus(Lq("看过 %lld 个文件：都已是合适的名字，或没读出可命名的内容（原因见「读到」列）", c.kept));
            // Cleared only while the window still holds this run, so that a handle put there since
            // is not dropped.
            if (w.organizeTask.get() == this) w.organizeTask.reset();
        }
        // Moved out before the call, so that it can run only once and what it captured is released
        // afterwards.
        if (auto done = std::move(done_)) done();
    }

    QPointer<BrowserState> window_;
    QPointer<PaneState> pane_;
    bool hadPane_ = false;
    const QList<QByteArray> urls_;
    const bool allowDownload_;
    std::function<void()> done_;
    const std::shared_ptr<const OrganizeOptions> keep_;
    const OrganizeOptions& options_;
    std::string model_;
    bool modelReady_ = false;
    long long total_ = 0;
    long long finished_ = 0;
    double started_ = 0;
    // Index of the first file not yet handed to a batch.
    qsizetype next_ = 0;
    // Children of the current batch that have not ended; touched on the main thread only, so it
    // needs no lock.
    int outstanding_ = 0;
    bool launching_ = false;
    std::stop_source stop_;
    std::map<QByteArray, Proposal> batch_;
    std::vector<std::shared_ptr<ScenarioCache::Request>> requests_;
};

}  // namespace

// Fills the gaps with defaults once; all runs of the window then share one constant copy. propose
// and modelReady get none: without them no file is named and the model counts as not ready.
void installOrganizer(BrowserState& window, OrganizeOptions options) {
    if (!options.runInBackground) options.runInBackground = runOnNamingPool;
    if (!options.model) options.model = preferredModelName;
    if (!options.seconds)
        options.seconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!options.hasModelFile) options.hasModelFile = [] { return LocalModelFiles::modelPath().has_value(); };
    if (!options.report) options.report = [](const Telemetry::Event& e) { Telemetry::send(e); };
    auto shared = std::make_shared<const OrganizeOptions>(std::move(options));
    window.organize = [shared](BrowserState& w, const QList<QByteArray>& urls, bool allowDownload,
                               std::function<void()> done) {
        // One run at a time for a window. A refused or empty request still calls done, so a
        // waiting caller is not left hanging.
        if (urls.isEmpty() || w.scanning()) {
            if (done) done();
            return;
        }
        auto run = std::make_shared<OrganizeRun>(w, urls, allowDownload, std::move(done), shared);
        // Stored before start(), so that the run can be cancelled from its first step and finish()
        // finds its own handle even if the run ends inside start().
        w.organizeTask = run;
        run->start();
    };
}

}  // namespace brindlex
