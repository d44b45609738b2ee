// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/cache/scenariocache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>

#include <QThreadPool>

#include "ai/backendgeneration.h"
#include "brindlex/loc.h"
#include "common/mainthread.h"

namespace brindlex {

namespace {

// One flight's run, handed to a runner once or twice (the background lane,
// then the ordinary road when a request promotes it): whichever gets to it
// first runs it, the other finds it taken.
struct Launch {
    // Two queues may hold a runner for the same flight, so the claim is an atomic exchange: the
    // first caller reads false and goes on, a later one reads true and returns.
    std::atomic<bool> taken{false};
    std::function<void()> run;  // touched only by the runner that took it
};

ScenarioCache::Job launchJob(const std::shared_ptr<Launch>& launch) {
    return [launch] {
        if (launch->taken.exchange(true)) return;
        auto run = std::move(launch->run);
        launch->run = nullptr;
        run();
    };
}

QThreadPool* analysisPool() {
    // Two analyses at a time; a background one takes at most one of them.
    static QThreadPool* pool = makeLifetimePool("brindlex.analysis", 2);
    return pool;
}

// The process-wide background lane: one job in the pool at a time, the
// next handed in when it ends.
class BehindLane {
public:
    static BehindLane& shared() {
        static auto* lane = new BehindLane;  // outlives the pool's last job
        return *lane;
    }
    void submit(ScenarioCache::Job job) {
        std::lock_guard lock(mutex_);
        if (busy_) {
            waiting_.push_back(std::move(job));
            return;
        }
        busy_ = true;
        startLocked(std::move(job));
    }

private:
    // Call with `mutex_` held. The pool thread runs the job without the lock, so submit() is not
    // held up by a long analysis, then takes it to hand in the next job or clear `busy_`.
    void startLocked(ScenarioCache::Job job) {
        analysisPool()->start(
            [this, job = std::move(job)] {
                job();
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    busy_ = false;
                    return;
                }
                ScenarioCache::Job next = std::move(waiting_.front());
                waiting_.pop_front();
                startLocked(std::move(next));
            },
            std::numeric_limits<int>::min());
    }

    std::mutex mutex_;
    std::deque<ScenarioCache::Job> waiting_;
    bool busy_ = false;
};

}  // namespace

struct ScenarioCache::Flight {
    std::optional<FileStamp> stamp;  // none: a file without a stamp, never joined or stored
    Context context;
    bool allowDownload = false;
    Lane lane = Lane::ordinary;
    // Weak, because the launch's closure owns the flight; a shared pointer back would keep both
    // alive for as long as the closure had not run.
    std::weak_ptr<Launch> launch;  // held by the runners until it ran
    std::stop_source stop;
    // Requests that have not let go. Zero asks the run to stop, while `requests` keeps the
    // released ones so that they still get their end.
    int waiters = 0;
    std::vector<std::shared_ptr<Request>> requests;
};

std::optional<FileStamp> FileStamp::read(const std::string& path) {
    struct ::stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

namespace {
ScenarioCache::Compute& standardCompute() {
    static ScenarioCache::Compute compute;
    return compute;
}
}  // namespace

void ScenarioCache::setStandardCompute(Compute compute) { standardCompute() = std::move(compute); }

// The flags are set before `done` runs, so a callback that looks at its own request finds it
// ended. Both callers unlist the flight first, so no callback can join it and grow the list being
// walked.
void ScenarioCache::endRequests(Flight& flight, const std::optional<ScenarioAnalysis>& result) {
    for (const auto& request : flight.requests) {
        if (request->ended_) continue;
        request->ended_ = true;
        request->released_ = true;
        auto done = std::move(request->done);
        request->done = nullptr;
        request->release = nullptr;
        if (done) done(result);
    }
    flight.requests.clear();
}

void ScenarioCache::Request::cancel() {
    if (release) release();
}

ScenarioCache::ScenarioCache(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // Copied now: a later setStandardCompute() reaches only caches made after it.
    if (!options_.compute) options_.compute = standardCompute();
    // Must be settled before the default for `runInBackground` is filled in below; otherwise that
    // default would look like one the owner gave, and background work would bypass BehindLane.
    if (!options_.runBehind) {
        if (options_.runInBackground)
            options_.runBehind = options_.runInBackground;
        else
            options_.runBehind = [](Job job) { BehindLane::shared().submit(std::move(job)); };
    }
    if (!options_.runInBackground) options_.runInBackground = [](Job job) { analysisPool()->start(std::move(job)); };
    if (!options_.postToMain) options_.postToMain = [](Job job) { brindlex::postToMain(std::move(job)); };
    if (!options_.language) options_.language = [] { return Loc::shared().language(); };
    if (!options_.backend) options_.backend = [] { return InferenceBackend::generation(); };
}

ScenarioCache::~ScenarioCache() {
    // The window is going: its flights stop, and what they bring back later
    // finds nothing to serve.
    *alive_ = false;
    for (const auto& [path, flight] : flights_) flight->stop.request_stop();
    for (const auto& flight : unlisted_) flight->stop.request_stop();
}

ScenarioCache::Context ScenarioCache::contextFor(const std::string& model) const {
    // Language and generation are read at the call, before the run starts. If a run begins at
    // generation 4 and a bump makes it 5, its entry is stored under 4 and the next lookup computes
    // afresh.
    return Context{options_.language(), model, static_cast<long long>(options_.backend())};
}

std::shared_ptr<ScenarioCache::Request> ScenarioCache::analysis(const std::string& path, const std::string& model,
                                                                bool allowDownload, bool modelReady, Done done,
                                                                Lane lane) {
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    auto endNow = [&](std::optional<ScenarioAnalysis> result) {
        request->ended_ = true;
        request->released_ = true;
        if (request->done) request->done(std::move(result));
        request->done = nullptr;
        return request;
    };
    if (closed_) return endNow(std::nullopt);
    const std::optional<FileStamp> stamp = FileStamp::read(path);
    if (!stamp) {
        attach(start(path, model, allowDownload, std::nullopt, {}, lane), request, path);
        return request;
    }
    const Context context = contextFor(model);
    if (auto it = entries.find(path); it != entries.end()) {
        Entry& e = it->second;
        // A caller that allows downloading does not settle for an "online" entry, and one whose
        // model is ready does not settle for an unanswered question; other callers still get
        // either.
        const bool usable = e.stamp == *stamp && e.context == context && !(allowDownload && e.analysis.src == "online") &&
                            !(modelReady && e.analysis.modelSlotMissing);
        if (usable) {
            e.lastUse = ++clock;
            return endNow(e.analysis);
        }
    }
    std::shared_ptr<Flight> flight;
    if (auto it = flights_.find(path); it != flights_.end()) {
        const Flight& f = *it->second;
        // A request may join a run that is allowed more than it asked for, not one allowed less: a
        // downloading run serves both kinds of caller, a non-downloading one only those that did
        // not ask to download.
        if (f.stamp == stamp && f.context == context && (f.allowDownload || !allowDownload)) flight = it->second;
    }
    if (!flight)
        flight = start(path, model, allowDownload, stamp, context, lane);
    else if (lane == Lane::ordinary && flight->lane == Lane::background)
        promote(*flight);
    // The request is attached after the job was handed out, so `postToMain` has to queue its job:
    // run inline, it could finish the flight before anyone waits on it.
    attach(flight, request, path);
    return request;
}

std::shared_ptr<ScenarioCache::Flight> ScenarioCache::start(const std::string& path, const std::string& model,
                                                            bool allowDownload, std::optional<FileStamp> stamp,
                                                            Context context, Lane lane) {
    auto flight = std::make_shared<Flight>();
    flight->stamp = stamp;
    flight->context = std::move(context);
    flight->allowDownload = allowDownload;
    flight->lane = lane;
    if (stamp) {
        // A replaced flight runs on for its own requests.
        if (auto it = flights_.find(path); it != flights_.end()) unlisted_.push_back(it->second);
        flights_[path] = flight;
    } else {
        unlisted_.push_back(flight);
    }
    auto launch = std::make_shared<Launch>();
    // The worker only carries `self` along. It is used in the posted job, after `*alive` was
    // checked on the thread where the destructor and close() clear it.
    launch->run = [compute = options_.compute, post = options_.postToMain, alive = alive_, self = this, flight, path,
                   model, allowDownload, stop = flight->stop.get_token()] {
        std::optional<ScenarioAnalysis> result;
        // A flight stopped before its turn skips the analysis but still posts, since finish() is
        // what unlists it and ends its requests.
        if (compute && !stop.stop_requested()) result = compute(path, model, allowDownload, stop);
        post([alive, self, flight, path, result = std::move(result)]() mutable {
            if (*alive) self->finish(flight, path, std::move(result));
        });
    };
    flight->launch = launch;
    (lane == Lane::background ? options_.runBehind : options_.runInBackground)(launchJob(launch));
    return flight;
}

void ScenarioCache::promote(Flight& flight) {
    flight.lane = Lane::ordinary;
    const std::shared_ptr<Launch> launch = flight.launch.lock();
    // `taken` may still flip after this check; the exchange in launchJob() settles that, so the
    // check just spares a useless job. The background copy stays queued and returns at once when
    // its turn comes.
    if (launch && !launch->taken.load()) options_.runInBackground(launchJob(launch));
}

void ScenarioCache::attach(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Request>& request,
                           const std::string& path) {
    ++flight->waiters;
    flight->requests.push_back(request);
    std::weak_ptr<Request> weakRequest = request;
    std::weak_ptr<Flight> weakFlight = flight;
    // The closure sits inside the request, and the flight owns the request, so strong pointers
    // here would form cycles. `alive` covers a caller that keeps its request longer than the cache
    // lives.
    request->release = [this, alive = alive_, weakRequest, weakFlight, path] {
        if (!*alive) return;
        const auto r = weakRequest.lock();
        const auto f = weakFlight.lock();
        if (r && f) release(r, f, path);
    };
}

void ScenarioCache::release(const std::shared_ptr<Request>& request, const std::shared_ptr<Flight>& flight,
                            const std::string& path) {
    // A second cancel must not count again, or it would use up the place of another request still
    // waiting.
    if (request->released_) return;
    request->released_ = true;
    if (--flight->waiters > 0) return;
    flight->stop.request_stop();
    // A stopped flight gives up the path's slot, so that a new request starts a fresh run instead
    // of joining this one.
    if (auto it = flights_.find(path); it != flights_.end() && it->second == flight) {
        unlisted_.push_back(flight);  // still running until its result comes back
        flights_.erase(it);
    }
}

void ScenarioCache::finish(const std::shared_ptr<Flight>& flight, const std::string& path,
                           std::optional<ScenarioAnalysis> result) {
    // The slot may already hold a newer flight for this path, which has to stay. Unlisting and
    // storing come before the callbacks, so a `done` that asks for the file again meets the entry,
    // not the finished flight.
    if (auto it = flights_.find(path); it != flights_.end() && it->second == flight) flights_.erase(it);
    std::erase(unlisted_, flight);
    if (result && flight->stamp) store(path, *result, *flight->stamp, flight->context);
    endRequests(*flight, result);
}

void ScenarioCache::close() {
    if (closed_) return;
    closed_ = true;
    *alive_ = false;
    // Callbacks may call back into the cache, so the walk uses a local list and the members are
    // emptied before the first callback runs.
    std::vector<std::shared_ptr<Flight>> all = unlisted_;
    for (const auto& [path, flight] : flights_) all.push_back(flight);
    flights_.clear();
    unlisted_.clear();
    for (const auto& flight : all) {
        flight->stop.request_stop();
        endRequests(*flight, std::nullopt);
    }
}

void ScenarioCache::store(const std::string& path, const ScenarioAnalysis& analysis, const FileStamp& stamp,
                          const Context& context) {
    bool reported = false;
    if (auto it = entries.find(path); it != entries.end() && it->second.stamp == stamp && it->second.context == context) {
        // An analysis of a cloud file's placeholder never replaces one that read the file.
        if (it->second.analysis.src != "online" && analysis.src == "online") return;
        reported = it->second.reported;
    }
    ++clock;
    entries[path] = Entry{stamp, context, analysis, clock, reported};
    if (entries.size() > kCapacity) trim();
    emit stored();
}

void ScenarioCache::trim() {
    if (entries.size() <= kTrimmedTo) return;
    std::vector<std::pair<long long, std::string>> byUse;
    byUse.reserve(entries.size());
    for (const auto& [path, e] : entries) byUse.emplace_back(e.lastUse, path);
    // At 401 entries `drop` is 101. nth_element puts the 101 least recently used in front without
    // sorting the rest; the entry just stored has the highest clock value and stays.
    const std::size_t drop = entries.size() - kTrimmedTo;
    std::nth_element(byUse.begin(), byUse.begin() + static_cast<std::ptrdiff_t>(drop), byUse.end());
    for (std::size_t i = 0; i < drop; ++i) entries.erase(byUse[i].second);
}

std::optional<ScenarioAnalysis> ScenarioCache::cachedAnalysis(const std::string& path, const std::string& model,
                                                              bool allowDownload) {
    // A file met for the first time (a walk through a folder) is not stat'ed.
    auto it = entries.find(path);
    if (it == entries.end()) return std::nullopt;
    const std::optional<FileStamp> stamp = FileStamp::read(path);
    if (!stamp) return std::nullopt;
    Entry& e = it->second;
    if (!(e.stamp == *stamp) || !(e.context == contextFor(model))) return std::nullopt;
    if (allowDownload && e.analysis.src == "online") return std::nullopt;
    e.lastUse = ++clock;
    // Unlike analysis(), this takes no `modelReady`, so an entry with an unanswered model question
    // is returned too.
    return e.analysis;
}

bool ScenarioCache::markReported(const std::string& path) {
    auto it = entries.find(path);
    if (it == entries.end() || it->second.reported) return false;
    it->second.reported = true;
    return true;
}

void ScenarioCache::move(const std::string& from, const std::string& to) {
    if (from == to) return;
    auto it = entries.find(from);
    if (it == entries.end()) return;
    Entry entry = it->second;
    entries.erase(it);
    // A rename keeps size and modification time, so an equal stamp shows that the entry still
    // fits. If `to` is absent or differs, the entry erased above is not put back.
    std::optional<FileStamp> now = FileStamp::read(to);
    if (!now || !(*now == entry.stamp)) return;
    entry.lastUse = ++clock;
    entries[to] = entry;
}

}  // namespace brindlex
