// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/metasession.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include "common/cancelflag.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "index/contentindex.h"
#include "index/indexdb.h"
#include "platform/metasearch.h"
#include "platform/trackersearch.h"
#include "search/recursivesearch.h"
#include "search/resultorder.h"

namespace brindlex {

namespace {

// Runs one whole-computer search by asking several sources side by side and merging their paths
// into a single stream without repeats. A session starts one source of names, the locate database
// or a walk, then adds Tracker and the content index where they apply, counting each one it waits
// for. Their paths meet in add(), which drops repeats and queues what fits under the limit, and
// sourceDone() counts a source off. A timer hands the queue on in batches; the last source to
// finish brings the final batch, which also stops the session.
QString walkSourceText() { return Lq("文件名：逐个查看个人文件夹"); }
QString locateSourceText() { return Lq("文件名：plocate，每天更新"); }
QString trackerSourceText() { return Lq("文件名与内容：Tracker 桌面搜索"); }

// Shared by start() and metaSearchAvailableSources(), so the source named to the user follows the
// same test as the one that is asked when the query has words.
bool locateServes(const MetaSearchSources& sources) {
    return sources.useLocate && platform::metasearch::locateProgram(sources.locateDatabase).has_value();
}
QString contentSourceText() { return Lq("文件内容：本地内容索引"); }

class MetaSearchSession final : public QObject, public SpotlightSession {
public:
    explicit MetaSearchSession(MetaSearchSources sources) : sources_(std::move(sources)) {
        flush_.setInterval(250);
        connect(&flush_, &QTimer::timeout, this, [this] { deliver(false); });
    }
    ~MetaSearchSession() override { stop(); }

    // A session serves one search: stopped_, seen_ and the counts are not reset here, so a new
    // query needs a new session.
    void start(const SpotlightQuery& query, int limit, Results onResults) override {
        onResults_ = std::move(onResults);
        limit_ = limit;
        flush_.start();
        // One of the two runs, not both. Without words there is nothing to look up in the
        // database, so the walk takes filter-only queries.
        if (!query.words.isEmpty() && locateServes(sources_))
            startLocate(query);
        else
            startWalk(query);
        if (!query.words.isEmpty() && sources_.useTracker) startTracker(query);
        startContent(query);
        if (pendingSources_ == 0) deliver(true);
    }

    // Two signals are needed: the flag ends the walk, the stop token reaches locate, Tracker and
    // the content index. The counts and answered_ stay readable afterwards, and a second call, as
    // from the destructor, changes nothing.
    void stop() override {
        stopped_ = true;
        onResults_ = {};
        flush_.stop();
        flag_->cancel();
        stop_.request_stop();
    }

    bool stopped() const override { return stopped_; }
    long long totalAvailable() const override { return total_; }
    QStringList answeredSources() const override { return answered_; }
    bool namesOnly() const override { return !contentAnswered_; }

private:
    void startWalk(const SpotlightQuery& query) {
        ++pendingSources_;
        RecursiveSearch::Config cfg;
        cfg.root = sources_.walkRoot;
        cfg.query = query.words.join(QChar(' '));
        cfg.includeHidden = query.includeHidden;
        // The pane search applies the filters to what comes back; the walk
        // only narrows by them so that its limit counts real matches.
        cfg.filters = query.filters;
        // One more than the limit, so the caller can tell a full page from a cut one: with a limit
        // of 500 the walk may bring 501 paths, 500 are delivered and totalAvailable() says 501.
        cfg.limit = limit_ + 1;
        cfg.batchSize = 500;
        cfg.flushInterval = 0.25;
        cfg.maxScanned = sources_.walkBudget;
        QPointer<MetaSearchSession> self(this);
        const CancelFlagPtr flag = flag_;
        // The job holds copies of the config and the flag because the session may be deleted while
        // the walk runs. `self` is looked at only in the posted calls, on the main thread.
        searchPool()->start([self, cfg, flag] {
            const RecursiveSearch::Outcome outcome = RecursiveSearch::run(cfg, *flag, [&](QList<FileItem> batch) {
                QList<QByteArray> paths;
                paths.reserve(batch.size());
                for (const FileItem& i : batch) paths.append(i.url);
                postToMain([self, paths] {
                    if (self) self->add(paths);
                });
            });
            postToMain([self, outcome] {
                if (!self) return;
                // A cancelled walk is not named as a source that answered, but it is still counted
                // off below.
                if (!outcome.cancelled) self->answered_ << walkSourceText();
                self->sourceDone();
            });
        });
    }

    void startLocate(const SpotlightQuery& query) {
        ++pendingSources_;
        platform::metasearch::LocateQuery q;
        for (const QString& w : query.words) q.words.push_back(w.toStdString());
        q.limit = static_cast<std::size_t>(limit_) + 1;
        q.includeHidden = query.includeHidden;
        q.database = sources_.locateDatabase;
        QPointer<MetaSearchSession> self(this);
        std::stop_token stop = stop_.get_token();
        searchPool()->start([self, q, stop] {
            const platform::metasearch::LocateOutcome o = platform::metasearch::locate(q, stop);
            QList<QByteArray> paths;
            paths.reserve(static_cast<qsizetype>(o.paths.size()));
            for (const std::string& p : o.paths) paths.append(QByteArray::fromStdString(p));
            postToMain([self, paths, answered = o.answered] {
                if (!self) return;
                // Paths go in before sourceDone(), which may deliver the last batch and stop the
                // session; add() ignores anything after that.
                self->add(paths);
                if (answered) self->answered_ << locateSourceText();
                self->sourceDone();
            });
        });
    }

    void startTracker(const SpotlightQuery& query) {
        ++pendingSources_;
        platform::metasearch::TrackerQuery q;
        for (const QString& w : query.words) q.words.push_back(w.toStdString());
        // When this expression is empty, Tracker's answer does not count as a search of contents,
        // and namesOnly() keeps its value.
        q.contentExpression = ftsMatchExpression(query.words.join(QChar(' ')).toStdString());
        q.limit = static_cast<std::size_t>(limit_) + 1;
        q.includeHidden = query.includeHidden;
        QPointer<MetaSearchSession> self(this);
        std::stop_token stop = stop_.get_token();
        searchPool()->start([self, q, stop] {
            const platform::metasearch::TrackerOutcome o = platform::metasearch::trackerSearch(q, stop);
            QList<QByteArray> paths;
            for (const std::string& p : o.paths) paths.append(QByteArray::fromStdString(p));
            postToMain([self, paths, answered = o.answered, content = !q.contentExpression.empty()] {
                if (!self) return;
                self->add(paths);
                if (answered) {
                    self->answered_ << trackerSourceText();
                    if (content) self->contentAnswered_ = true;
                }
                self->sourceDone();
            });
        });
    }

    void startContent(const SpotlightQuery& query) {
        ContentIndex* index = sources_.contentIndex ? sources_.contentIndex() : nullptr;
        // Returns before the count goes up, so a source that is not asked is not waited for.
        if (!index || !index->enabled() || query.words.isEmpty()) return;
        ++pendingSources_;
        QPointer<MetaSearchSession> self(this);
        index->search(
            query.words.join(QChar(' ')), limit_,
            [self](QList<ContentIndex::SearchResult> hits) {
                if (!self) return;
                QList<QByteArray> paths;
                for (const auto& h : hits) paths.append(h.path);
                self->add(paths);
                // Set even when there are no hits: the contents were searched, which is what
                // namesOnly() reports.
                self->contentAnswered_ = true;
                self->answered_ << contentSourceText();
                self->sourceDone();
            },
            stop_.get_token());
    }

    // total_ counts each distinct path, also those past the limit. With a limit of 3, two
    // delivered and one pending, a fourth new path raises total_ to 4 but is not queued.
    void add(const QList<QByteArray>& paths) {
        if (stopped_) return;
        for (const QByteArray& p : paths) {
            if (seen_.contains(p)) continue;
            seen_.insert(p);
            ++total_;
            if (delivered_ + pending_.size() < limit_) pending_.append(p);
        }
    }

    void sourceDone() {
        if (--pendingSources_ == 0) deliver(true);
    }

    void deliver(bool done) {
        if (stopped_ || !onResults_) return;
        // A timer tick with nothing queued is skipped, while the final call goes out even when
        // empty, since the receiver learns from it that the search is over.
        if (!done && pending_.isEmpty()) return;
        QList<QByteArray> batch = std::move(pending_);
        pending_.clear();
        delivered_ += static_cast<int>(batch.size());
        // The callback is copied because stop() clears onResults_. Stopping comes before the call,
        // and no member is touched after it, so the receiver may drop the session from inside.
        Results call = onResults_;
        if (done) stop();
        call(std::move(batch), done);
    }

    MetaSearchSources sources_;
    Results onResults_;
    int limit_ = 0;
    bool stopped_ = false;
    long long total_ = 0;
    int delivered_ = 0;
    // Sources started and not yet counted off. It goes up before a source is launched and comes
    // down in sourceDone().
    int pendingSources_ = 0;
    bool contentAnswered_ = false;
    QStringList answered_;
    QSet<QByteArray> seen_;
    QList<QByteArray> pending_;
    QTimer flush_;
    CancelFlagPtr flag_ = makeCancelFlag();
    std::stop_source stop_;
};

}  // namespace

MetaSearchSources standardMetaSearchSources() {
    MetaSearchSources s;
    s.walkRoot = QFile::encodeName(QDir::homePath());
    // A function and not a pointer, so the shared index is reached only when a search or a listing
    // asks for it.
    s.contentIndex = [] { return &ContentIndex::shared(); };
    return s;
}

// The list is not empty for any settings, because either locate or the walk is named.
QStringList metaSearchAvailableSources(const MetaSearchSources& sources) {
    QStringList out;
    if (sources.useTracker && platform::metasearch::trackerRunning() && platform::metasearch::trackerModuleOpens())
        out << trackerSourceText();
    out << (locateServes(sources) ? locateSourceText() : walkSourceText());
    ContentIndex* index = sources.contentIndex ? sources.contentIndex() : nullptr;
    if (index && index->enabled()) out << contentSourceText();
    return out;
}

QString metaSearchIntro(const MetaSearchSources& sources) {
    return Lq("按文件名和文件里的文字查找。可以回答的来源：%@", metaSearchAvailableSources(sources).join(QStringLiteral(" · ")));
}

std::unique_ptr<SpotlightSession> makeMetaSearchSession(MetaSearchSources sources) {
    return std::make_unique<MetaSearchSession>(std::move(sources));
}

}  // namespace brindlex
