// SPDX-License-Identifier: GPL-3.0-or-later
// ScenarioCache: the per-window store of document analyses, one entry per
// file path, valid while the file keeps its stamp (size and modification
// time) and the interface language, the model name and the backend
// generation are those it was made with. Requests for a file whose analysis
// is running join that run ("flight") instead of starting another.
//
// The analysis itself (`compute`) is given by the owner and runs on a
// bounded pool with a stop token; its result comes back to the main thread
// as a queued call, where it is stored and handed to every request that
// waits for it. Each request ends exactly once, on the main thread: with
// the flight's result, or with nothing when the flight was stopped or the
// cache was closed. close() (the window goes) stops every flight, ends the
// waiting requests with nothing and drops the results that come later.
//
// A request of the background lane (the folder pre-read) runs behind the
// others: such runs go to the pool one at a time in the whole process, at
// the pool's lowest priority, so they never hold more than one of its
// threads. An ordinary request that joins a background flight not started
// yet starts it on the ordinary road at once: it never waits its turn.
//
// Everything here belongs to the main thread; only `compute` leaves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>

#include "ai/scenariokind.h"

namespace brindlex {

struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
    // stat of the path (links followed); none when it fails.
    static std::optional<FileStamp> read(const std::string& path);
};

// A file's extracted text, its source word ("text", "pdf-text", "online",
// ...), what the recogniser made of it, and whether the model left one of
// its questions unanswered.
struct ScenarioAnalysis {
    std::string text;
    std::string src;
    ScenarioMatch match;
    bool modelSlotMissing = false;
    bool operator==(const ScenarioAnalysis&) const = default;
};

class ScenarioCache : public QObject {
    Q_OBJECT
public:
    // Path, model name, allowDownload, stop token -> the analysis; none when
    // it stopped. Runs on a worker.
    using Compute = std::function<std::optional<ScenarioAnalysis>(const std::string& path, const std::string& model,
                                                                  bool allowDownload, std::stop_token stop)>;
    using Job = std::function<void()>;

    struct Options {
        Compute compute;                              // none: the standard one (else every request ends with nothing)
        std::function<void(Job)> runInBackground;     // default: the "brindlex.analysis" pool
        // The background lane; default: runInBackground when that is given,
        // else one job at a time on the same pool at its lowest priority.
        std::function<void(Job)> runBehind;
        std::function<void(Job)> postToMain;          // default: brindlex::postToMain
        std::function<std::string()> language;        // default: the interface language
        std::function<std::uint64_t()> backend;       // default: InferenceBackend::generation
    };

    struct Context {
        std::string language;
        std::string model;
        long long backend = 0;
        bool operator==(const Context&) const = default;
    };
    struct Entry {
        FileStamp stamp;
        Context context;
        ScenarioAnalysis analysis;
        long long lastUse = 0;
        bool reported = false;
        bool operator==(const Entry&) const = default;
    };

    // One request. cancel() lets go of its flight (the last request to let
    // go stops it); the request still ends, with what the flight gives.
    class Request {
    public:
        void cancel();
        bool ended() const { return ended_; }

    private:
        friend class ScenarioCache;
        std::function<void(std::optional<ScenarioAnalysis>)> done;
        std::function<void()> release;
        bool released_ = false;
        bool ended_ = false;
    };
    using Done = std::function<void(std::optional<ScenarioAnalysis>)>;
    enum class Lane { ordinary, background };

    static constexpr std::size_t kCapacity = 400;
    static constexpr std::size_t kTrimmedTo = 300;

    explicit ScenarioCache(Options options = {}, QObject* parent = nullptr);
    // The analysis of the caches made without one: the application sets
    // the extraction and recogniser pipeline at start (the window model
    // does not link them). Main thread, before the first window.
    static void setStandardCompute(Compute compute);
    ~ScenarioCache() override;

    // The analysis of the file at `path`: a usable stored entry at once (still
    // through `done`, called before this returns), else a joined or new
    // flight. `modelReady` says the model can answer now, so an analysis
    // whose model question went unanswered is made again.
    std::shared_ptr<Request> analysis(const std::string& path, const std::string& model, bool allowDownload,
                                      bool modelReady, Done done, Lane lane = Lane::ordinary);
    // The stored analysis when it still holds; never computes. With
    // `allowDownload`, an "online" analysis does not count.
    std::optional<ScenarioAnalysis> cachedAnalysis(const std::string& path, const std::string& model,
                                                   bool allowDownload = false);
    // True the first time for the stored entry of `path`.
    bool markReported(const std::string& path);
    // Carries the entry of `from` to `to` when the file at `to` still has
    // the stored stamp; otherwise the entry is dropped.
    void move(const std::string& from, const std::string& to);
    // Stops every flight and ends its requests with nothing; later results
    // are dropped and later requests end with nothing at once.
    void close();

    std::size_t flightCount() const { return flights_.size(); }

    std::map<std::string, Entry> entries;  // by file path (bytes)
    long long clock = 0;

signals:
    // An analysis was stored (a hit or a peek changes nothing shown).
    void stored();

private:
    struct Flight;

    Context contextFor(const std::string& model) const;
    void store(const std::string& path, const ScenarioAnalysis& analysis, const FileStamp& stamp, const Context& context);
    void trim();
    std::shared_ptr<Flight> start(const std::string& path, const std::string& model, bool allowDownload,
                                  std::optional<FileStamp> stamp, Context context, Lane lane);
    // A background flight not started yet starts on the ordinary road.
    void promote(Flight& flight);
    void attach(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Request>& request,
                const std::string& path);
    void release(const std::shared_ptr<Request>& request, const std::shared_ptr<Flight>& flight,
                 const std::string& path);
    void finish(const std::shared_ptr<Flight>& flight, const std::string& path, std::optional<ScenarioAnalysis> result);
    // Ends each request of the flight not ended yet, once, with `result`.
    static void endRequests(Flight& flight, const std::optional<ScenarioAnalysis>& result);

    Options options_;
    std::map<std::string, std::shared_ptr<Flight>> flights_;
    std::vector<std::shared_ptr<Flight>> unlisted_;  // running flights no longer (or never) in flights_
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool closed_ = false;
};

}  // namespace brindlex
