// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/cache/scenariocache.h"

#include <sys/stat.h>

#include <algorithm>

#include <QThreadPool>

#include "ai/backendgeneration.h"
#include "brindlex/loc.h"
#include "common/mainthread.h"

namespace brindlex {

struct ScenarioCache::Flight {
    std::optional<FileStamp> stamp;  // none: a file without a stamp, never joined or stored
    Context context;
    bool allowDownload = false;
    std::stop_source stop;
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
    if (!options_.compute) options_.compute = standardCompute();
    if (!options_.runInBackground) {
        options_.runInBackground = [](Job job) {
            static QThreadPool* pool = makeLifetimePool("brindlex.analysis", 2);
            pool->start(std::move(job));
        };
    }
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
    return Context{options_.language(), model, static_cast<long long>(options_.backend())};
}

std::shared_ptr<ScenarioCache::Request> ScenarioCache::analysis(const std::string& path, const std::string& model,
                                                                bool allowDownload, bool modelReady, Done done) {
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
        attach(start(path, model, allowDownload, std::nullopt, {}), request, path);
        return request;
    }
    const Context context = contextFor(model);
    if (auto it = entries.find(path); it != entries.end()) {
        Entry& e = it->second;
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
        if (f.stamp == stamp && f.context == context && (f.allowDownload || !allowDownload)) flight = it->second;
    }
    if (!flight) flight = start(path, model, allowDownload, stamp, context);
    attach(flight, request, path);
    return request;
}

std::shared_ptr<ScenarioCache::Flight> ScenarioCache::start(const std::string& path, const std::string& model,
                                                            bool allowDownload, std::optional<FileStamp> stamp,
                                                            Context context) {
    auto flight = std::make_shared<Flight>();
    flight->stamp = stamp;
    flight->context = std::move(context);
    flight->allowDownload = allowDownload;
    if (stamp) {
        // A replaced flight runs on for its own requests.
        if (auto it = flights_.find(path); it != flights_.end()) unlisted_.push_back(it->second);
        flights_[path] = flight;
    } else {
        unlisted_.push_back(flight);
    }
    options_.runInBackground([compute = options_.compute, post = options_.postToMain, alive = alive_, self = this,
                              flight, path, model, allowDownload, stop = flight->stop.get_token()] {
        std::optional<ScenarioAnalysis> result;
        if (compute && !stop.stop_requested()) result = compute(path, model, allowDownload, stop);
        post([alive, self, flight, path, result = std::move(result)]() mutable {
            if (*alive) self->finish(flight, path, std::move(result));
        });
    });
    return flight;
}

void ScenarioCache::attach(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Request>& request,
                           const std::string& path) {
    ++flight->waiters;
    flight->requests.push_back(request);
    std::weak_ptr<Request> weakRequest = request;
    std::weak_ptr<Flight> weakFlight = flight;
    request->release = [this, alive = alive_, weakRequest, weakFlight, path] {
        if (!*alive) return;
        const auto r = weakRequest.lock();
        const auto f = weakFlight.lock();
        if (r && f) release(r, f, path);
    };
}

void ScenarioCache::release(const std::shared_ptr<Request>& request, const std::shared_ptr<Flight>& flight,
                            const std::string& path) {
    if (request->released_) return;
    request->released_ = true;
    if (--flight->waiters > 0) return;
    flight->stop.request_stop();
    if (auto it = flights_.find(path); it != flights_.end() && it->second == flight) {
        unlisted_.push_back(flight);  // still running until its result comes back
        flights_.erase(it);
    }
}

void ScenarioCache::finish(const std::shared_ptr<Flight>& flight, const std::string& path,
                           std::optional<ScenarioAnalysis> result) {
    if (auto it = flights_.find(path); it != flights_.end() && it->second == flight) flights_.erase(it);
    std::erase(unlisted_, flight);
    if (result && flight->stamp) store(path, *result, *flight->stamp, flight->context);
    endRequests(*flight, result);
}

void ScenarioCache::close() {
    if (closed_) return;
    closed_ = true;
    *alive_ = false;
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
}

void ScenarioCache::trim() {
    if (entries.size() <= kTrimmedTo) return;
    std::vector<std::pair<long long, std::string>> byUse;
    byUse.reserve(entries.size());
    for (const auto& [path, e] : entries) byUse.emplace_back(e.lastUse, path);
    const std::size_t drop = entries.size() - kTrimmedTo;
    std::nth_element(byUse.begin(), byUse.begin() + static_cast<std::ptrdiff_t>(drop), byUse.end());
    for (std::size_t i = 0; i < drop; ++i) entries.erase(byUse[i].second);
}

std::optional<ScenarioAnalysis> ScenarioCache::cachedAnalysis(const std::string& path, const std::string& model,
                                                              bool allowDownload) {
    const std::optional<FileStamp> stamp = FileStamp::read(path);
    if (!stamp) return std::nullopt;
    auto it = entries.find(path);
    if (it == entries.end()) return std::nullopt;
    Entry& e = it->second;
    if (!(e.stamp == *stamp) || !(e.context == contextFor(model))) return std::nullopt;
    if (allowDownload && e.analysis.src == "online") return std::nullopt;
    e.lastUse = ++clock;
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
    std::optional<FileStamp> now = FileStamp::read(to);
    if (!now || !(*now == entry.stamp)) return;
    entry.lastUse = ++clock;
    entries[to] = entry;
}

}  // namespace brindlex
