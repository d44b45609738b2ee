// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/download/modeldownload.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stop_token>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "ai/modelfiles.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "platform/defaults.h"
#include "platform/fs.h"

#include "modelsettings.h"

namespace brindlex {

namespace {

namespace fs = std::filesystem;

// Serves both as the free space start() asks for and, passed on as needBytes, as the most a mirror
// may send.
constexpr std::int64_t kDefaultNeedBytes = 2600000000;
// The exact size isModelInstalled() demands of the default model file. A new default model needs
// this number changed with it, or a good file would count as absent.
constexpr std::int64_t kDefaultModelBytes = 2104932768;

// Monotonic, so setting the wall clock during a download cannot distort the elapsed time behind
// the remaining-time estimate.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Splits at semicolons and drops empty pieces: "a;;b" gives "a" and "b". A trailing semicolon
// leaves start equal to the size, which substr still accepts; the piece is empty and the loop ends
// there.
std::vector<std::string> splitList(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t at = s.find(';', start);
        const std::string_view piece = s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!piece.empty()) out.emplace_back(piece);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// Aggregate initialisation, so the order here must follow the fields of ModelFetchRequest. The
// label is for display and is not handed on.
ModelFetchRequest requestOf(const ModelDownload::Spec& s) {
    return {s.urls, s.sha256, s.targetPath, s.needBytes};
}

}  // namespace

// ---- Failure kinds

QString gigabytesText(std::int64_t bytes) {
    char buf[64];
    // Decimal gigabytes, rounded to one place: 2600000000 gives "2.6 GB".
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1e9);  // "%.1f" is locale-free here: the C locale
    return QString::fromLatin1(buf);
}

// The disk text names needBytes, the whole requirement, and not what is left after a partial file.
// Kind::incomplete leaves the switch for the last return, which also gives the function a value
// after the switch.
QString BrainFailureKind::text() const {
    switch (kind) {
        case Kind::disk: return Lq("磁盘空间不足：需要至少 %@ 可用空间", gigabytesText(needBytes));
        case Kind::storage: return Lq("无法保存下载的文件");
        case Kind::network: return Lq("网络断开了，下载已暂停");
        case Kind::source: return Lq("下载源暂时连不上");
        case Kind::incomplete: break;
    }
    return Lq("下载的文件不完整，已清掉重新下载");
}

// Maps the code of the last failed source to a kind. With no code, or an unknown one, the failure
// is taken as local storage, and only then is the message kept.
BrainFailureKind BrainFailureKind::from(const std::optional<std::string>& code, const QString& message) {
    BrainFailureKind k;
    if (code == "sha256") k.kind = Kind::incomplete;
    else if (code == "http" || code == "mismatch") k.kind = Kind::source;
    else if (code == "network") k.kind = Kind::network;
    else {
        k.kind = Kind::storage;
        k.message = message;
    }
    return k;
}

// ---- Spec

ModelDownload::Spec ModelDownload::Spec::defaults() {
    Spec s;
    s.urls = splitList(BRINDLEX_MODEL_MIRRORS);
    s.sha256 = BRINDLEX_MODEL_SHA256;
    s.targetPath = LocalModelFiles::modelsFolder() / LocalModelFiles::defaultModelFileName;
    s.needBytes = kDefaultNeedBytes;
    s.label = Lq("约 2GB");
    // A test's own mirror and digest: {"urls": [...], "sha256": "...", "needBytes": n}
    // (a dictionary, or its JSON text).
    std::optional<nlohmann::json> given = platform::Defaults::standard().dictionary("BrindlexModelSpec");
    // The text form is tried only when no dictionary is stored. Parsing with exceptions off turns
    // bad JSON into a discarded value, which fails the is_object() test below, so the built-in
    // values stay.
    if (!given)
        if (const auto text = platform::Defaults::standard().text("BrindlexModelSpec"))
            given = nlohmann::json::parse(*text, nullptr, false);
    if (given && given->is_object()) {
        // Each key overrides on its own and a value of the wrong type is ignored: needBytes
        // written as 2.6e9 is a float and changes nothing. An urls array replaces the whole mirror
        // list, even when it holds no strings.
        const nlohmann::json& j = *given;
        if (j.contains("urls") && j["urls"].is_array()) {
            s.urls.clear();
            for (const auto& u : j["urls"])
                if (u.is_string()) s.urls.push_back(u.get<std::string>());
        }
        if (j.contains("sha256") && j["sha256"].is_string()) s.sha256 = j["sha256"].get<std::string>();
        if (j.contains("needBytes") && j["needBytes"].is_number_integer()) s.needBytes = j["needBytes"].get<std::int64_t>();
    }
    return s;
}

// ---- The model

struct ModelDownload::Run {
    // Held by shared_ptr in the model, the worker and the posted end, so the stop state outlives
    // run_ being replaced by a later run.
    std::stop_source stop;
    std::atomic<bool> userCancelled{false};  // set before the stop, read by the worker
};

ModelDownload& ModelDownload::shared() {
    static ModelDownload* shared = new ModelDownload;  // lives as long as the application
    return *shared;
}

ModelDownload::ModelDownload() {
    // These hooks are plain function members that can be replaced. start() and send() test the
    // first two for being empty before calling them; now is called without a test.
    freeSpaceProvider = [](const fs::path& folder) { return defaultFreeSpace(folder); };
    sendEvent = [](const Telemetry::Event& e) { Telemetry::send(e); };
    now = steadySeconds;
    spec_ = Spec{};
    // A quit interrupts the run and keeps its partial file for the next start.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (run_) run_->stop.request_stop();
        });
}

ModelDownload::~ModelDownload() {
    // Only asks the worker to stop, without setting userCancelled, so the partial file stays.
    // Results posted later find the QPointer null and are dropped.
    if (run_) run_->stop.request_stop();
}

// Each observed field signals its own change and the common one.
template <class T>
static bool assign(ModelDownload* self, T& field, const T& value, void (ModelDownload::*signal)()) {
    // An equal value emits nothing. Otherwise the field is stored before the signals go out, so a
    // directly connected slot already reads the new value, and such a slot may call back into this
    // object before assign() returns.
    if (field == value) return false;
    field = value;
    (self->*signal)();
    emit self->changed();
    return true;
}

void ModelDownload::setState(State s) { assign(this, state_, s, &ModelDownload::stateChanged); }
void ModelDownload::setDownloadedMB(int v) { assign(this, downloadedMB_, v, &ModelDownload::downloadedMBChanged); }
void ModelDownload::setTotalMB(int v) { assign(this, totalMB_, v, &ModelDownload::totalMBChanged); }
void ModelDownload::setSourceLabel(const QString& v) { assign(this, sourceLabel_, v, &ModelDownload::sourceLabelChanged); }
void ModelDownload::setEtaSeconds(std::optional<int> v) { assign(this, etaSeconds_, v, &ModelDownload::etaSecondsChanged); }
void ModelDownload::setFailureKind(const BrainFailureKind& v) {
    assign(this, failureKind_, v, &ModelDownload::failureKindChanged);
}

void ModelDownload::send(const std::string& phase, const std::string& source, std::optional<std::string> reason, long long mb) {
    if (sendEvent) sendEvent(Telemetry::Event::modelDownload(phase, source, std::move(reason), mb));
}

// Runs on the main thread: settles the cases that need no download, resets the displayed values,
// then queues one fetch on the worker. The worker reports back through posted calls, and
// runEnded() closes the run.
void ModelDownload::start(const Spec& s) {
    spec_ = s;
    struct stat st {};
    // Whatever stat finds at the target path counts as installed, so neither the disk check nor a
    // fetch follows.
    if (::stat(s.targetPath.c_str(), &st) == 0) {
        setState({Phase::done, 0, {}});
        return;
    }
    // A second start during a run leaves generation_ alone, so the reports of the running fetch
    // still count.
    if (state_.phase == Phase::downloading || state_.phase == Phase::verifying) return;
    const ModelFetchRequest request = requestOf(s);
    const std::int64_t partial = ModelFetcher::partialSize(request);
    // Bytes already in the partial file need no new space: 2.6e9 needed with 1.0e9 present asks
    // for 1.6e9 more. The clamp covers a partial larger than needBytes, and needBytes of 0.
    const std::int64_t needed = std::max<std::int64_t>(s.needBytes - partial, 0);
    const std::optional<std::int64_t> free = freeSpaceProvider ? freeSpaceProvider(s.targetPath.parent_path()) : std::nullopt;
    const std::string firstKey = sourceKey(s.urls.empty() ? std::string() : s.urls.front());
    const std::int64_t freeBytes = free.value_or(-1);
    // Unknown free space does not block the download. The -1 above is a placeholder that is never
    // compared.
    if (free.has_value() && freeBytes < needed) {
        BrainFailureKind k;
        k.kind = BrainFailureKind::Kind::disk;
        k.needBytes = s.needBytes;
        k.freeBytes = freeBytes;
        setFailureKind(k);
        setState({Phase::failed, 0, k.text()});
        send("fail", firstKey, "disk", 0);
        // A temporary timer records the refused start; flow_ is filled only for a run that really
        // begins.
        Telemetry::FlowTimer(Telemetry::Flow::modelDownload).finish(false, Telemetry::Reason::quota);
        return;
    }
    flow_.emplace(Telemetry::Flow::modelDownload);
    // Clears what an earlier run left. If this run fails with no source failure reported, the
    // empty lastSourceReason_ makes BrainFailureKind::from() choose storage.
    lastFailureReason_ = Telemetry::Reason::network;
    lastSourceReason_.reset();
    // Shows resumed progress at once: 1.3e9 of 2.6e9 gives 0.5. No mirror total is known yet, so
    // needBytes stands in, and the first progress report rescales the fraction. The test for less
    // than 1 avoids dividing by zero.
    setState({Phase::downloading, s.needBytes < 1 ? 0.0 : std::min(1.0, static_cast<double>(partial) / static_cast<double>(s.needBytes)), {}});
    setDownloadedMB(static_cast<int>(partial / 1000000));
    setTotalMB(0);
    setEtaSeconds(std::nullopt);
    // The baseline for the speed estimate: bytes from an earlier run must not count as gained in
    // this one.
    runStartedAt_ = now();
    runStartBytes_ = ModelFetcher::partialSize(request);
    currentURLs_ = s.urls;
    // Raised before any callback is built, so reports of this run carry the new number and those
    // still queued from an older run no longer match.
    const std::uint64_t g = ++generation_;

    auto run = std::make_shared<Run>();
    run_ = run;
    QPointer<ModelDownload> self(this);
    // Posts to the main thread, where only the current run's work counts.
    auto post = [self, g](std::function<void(ModelDownload&)> fn) {
        // The fetch callbacks run on the worker thread, so the model is touched only inside the
        // posted call. The generation is compared on delivery, which also drops a report that was
        // queued before cancel() was called.
        postToMain([self, g, fn = std::move(fn)] {
            if (self && self->generation_ == g) fn(*self);
        });
    };
    ModelFetcher::Callbacks callbacks;
    callbacks.onStart = [post](int i, std::int64_t resumed) { post([=](ModelDownload& m) { m.onSourceStarted(i, resumed); }); };
    callbacks.onProgress = [post](std::int64_t b, std::int64_t t) { post([=](ModelDownload& m) { m.onProgress(b, t); }); };
    callbacks.onVerifying = [post] {
        post([](ModelDownload& m) {
            if (m.state_.phase == Phase::downloading) m.setState({Phase::verifying, 0, {}});
        });
    };
    // The value capture copies the code string, since the worker's reference may be gone when the
    // main thread handles the call.
    callbacks.onSourceFailed = [post](int i, const std::string& code) {
        post([=](ModelDownload& m) { m.onSourceFailed(i, code); });
    };
    // One worker: a new run starts only after the last one ended (a cancelled
    // run removes its partial file first).
    static QThreadPool* pool = makeLifetimePool("brindlex.modeldownload", 1);
    // Copied on the main thread; a later change to fetchConfig affects the next run and not this
    // one.
    const ModelFetcher::Config config = fetchConfig;
    pool->start([self, g, request, config, callbacks, run] {
        const ModelFetcher::Outcome outcome = ModelFetcher::fetch(request, config, callbacks, run->stop.get_token());
        if (outcome.kind == ModelFetcher::Outcome::Kind::cancelled) {
            // A user's cancel removes the partial; a quit's stop keeps it for
            // the next start.
            if (run->userCancelled.load()) ModelFetcher::clearPartial(request);
        }
        // Posted without the generation filter, because runEnded() must also see a cancelled run,
        // whose generation is already outdated, to send its telemetry.
        postToMain([self, g, outcome, run] {
            if (self) self->runEnded(g, outcome, run);
        });
    });
}

void ModelDownload::runEnded(std::uint64_t g, const ModelFetcher::Outcome& outcome, const std::shared_ptr<Run>& run) {
    const std::string firstKey = sourceKey(spec_.urls.empty() ? std::string() : spec_.urls.front());
    switch (outcome.kind) {
        // Not filtered by generation: a cancel() that came too late to stop the fetch still ends
        // in done, because the file is in place.
        case ModelFetcher::Outcome::Kind::ok: {
            // The hook and the removal of old models both come before the done state is announced.
            // Old models go only when the target has the default file name.
            if (postInstall) postInstall(spec_.targetPath);
            (void)removeLegacyModels(spec_.targetPath.parent_path(),
                                     spec_.targetPath.filename() == LocalModelFiles::defaultModelFileName);
            const std::string key =
                outcome.source >= 0 && outcome.source < static_cast<int>(spec_.urls.size()) ? sourceKey(spec_.urls[static_cast<std::size_t>(outcome.source)]) : "unknown";
            send("done", key, std::nullopt, outcome.bytes / 1000000);
            if (flow_) flow_->finish(true);
            setEtaSeconds(std::nullopt);
            setState({Phase::done, 0, {}});
            // When the generation has moved on, flow_ may belong to a newer run and must survive
            // this one's end.
            if (generation_ == g) flow_.reset();
            break;
        }
        case ModelFetcher::Outcome::Kind::failed: {
            // A superseded run must not put its failure over the state that cancel() or a newer
            // start() has set.
            if (generation_ != g) break;
            if (flow_) flow_->finish(false, lastFailureReason_);
            // Uses the code stored by the last onSourceFailed() call, so those posts have to be
            // handled before this one.
            const BrainFailureKind k = BrainFailureKind::from(lastSourceReason_, QString::fromStdString(outcome.message));
            setFailureKind(k);
            setEtaSeconds(std::nullopt);
            setState({Phase::failed, 0, k.text()});
            flow_.reset();
            break;
        }
        case ModelFetcher::Outcome::Kind::cancelled:
            // A user's cancel is reported once the worker has ended; a quit sends nothing. The
            // state is left alone, as cancel() has already set it to idle.
            if (run->userCancelled) send("fail", firstKey, "cancel", 0);
            if (generation_ == g) flow_.reset();
            break;
    }
    // Keeps a newer run's handle, without which cancel() could not stop that run.
    if (run_ == run && generation_ == g) run_.reset();
}

void ModelDownload::onSourceStarted(int i, std::int64_t resumed) {
    if (i < 0 || i >= static_cast<int>(currentURLs_.size())) return;
    const std::string key = sourceKey(currentURLs_[static_cast<std::size_t>(i)]);
    setSourceLabel(sourceLabelForKey(key));
    // Nothing was resumed, so the fraction and megabytes shown from a partial file no longer hold
    // and go back to zero.
    if (resumed == 0) {
        setDownloadedMB(0);
        if (state_.phase == Phase::downloading) setState({Phase::downloading, 0, {}});
    }
    send("start", key, std::nullopt, resumed / 1000000);
}

void ModelDownload::onProgress(std::int64_t b, std::int64_t t) {
    // Without a total there is nothing to divide by. The phase test keeps a late report from
    // pulling verifying back to downloading.
    if (t < 1 || state_.phase != Phase::downloading) return;
    setState({Phase::downloading, std::min(static_cast<double>(b) / static_cast<double>(t), 1.0), {}});
    setDownloadedMB(static_cast<int>(b / 1000000));
    setTotalMB(static_cast<int>(t / 1000000));
    // After a restart from zero the gained count can be negative, which gives no estimate until
    // the bytes pass the starting point by 8 MB.
    setEtaSeconds(remainingSeconds(b - runStartBytes_, now() - runStartedAt_, b, t));
}

std::optional<int> ModelDownload::remainingSeconds(std::int64_t gained, double elapsed, std::int64_t bytes, std::int64_t total) {
    // Too little data or time makes the speed jump, so no estimate is given below 8 MB or 3
    // seconds. Beyond that, 100 MB gained in 10 s is 10 MB/s, and 1500 MB left gives 150 seconds.
    if (gained < 8000000 || elapsed < 3.0 || bytes >= total) return std::nullopt;
    const double speed = static_cast<double>(gained) / elapsed;
    if (speed <= 0) return std::nullopt;
    return static_cast<int>(std::ceil(static_cast<double>(total - bytes) / speed));
}

void ModelDownload::onSourceFailed(int i, const std::string& code) {
    const std::string key =
        i >= 0 && i < static_cast<int>(currentURLs_.size()) ? sourceKey(currentURLs_[static_cast<std::size_t>(i)]) : "unknown";
    // Only remembers the reason; the state stays, since the fetch may go on with another mirror.
    // Telemetry folds "http" and "mismatch" into "network", while the exact code is kept for the
    // failure text.
    lastSourceReason_ = code;
    lastFailureReason_ = code == "sha256" ? Telemetry::Reason::internal : Telemetry::Reason::network;
    send("fail", key, code == "sha256" ? "sha256" : "network", 0);
}

void ModelDownload::cancel() {
    if (state_.phase != Phase::downloading && state_.phase != Phase::verifying) return;
    // Done first, so progress already queued cannot overwrite the idle state set below. The worker
    // may still be running when this returns; it deletes the partial file itself after the fetch
    // has stopped.
    ++generation_;
    if (run_) {
        run_->userCancelled = true;
        run_->stop.request_stop();
    }
    // The timer is closed here because runEnded() does not finish it for a cancelled run.
    if (flow_) flow_->finish(false, Telemetry::Reason::cancelled);
    flow_.reset();
    setEtaSeconds(std::nullopt);
    setState({Phase::idle, 0, {}});
}

// Continues an interrupted download but never begins a fresh one. An existing target returns
// before start(), so the state does not change to done here.
void ModelDownload::resumePartialDownload(const Spec& s) {
    struct stat st {};
    if (::stat(s.targetPath.c_str(), &st) == 0) return;
    if (ModelFetcher::hasResumablePartial(requestOf(s))) start(s);
}

// ---- Files and mirrors

std::vector<std::string> ModelDownload::legacyModelFiles() {
    // Bare file names, joined to the model folder by removeLegacyModels(), which deletes what
    // matches. A name still in use must not be listed.
    return {"Qwen3-1.7B-Q4_K_M.gguf", "qwen2.5-0.5b-instruct-q4_k_m.gguf"};
}

bool ModelDownload::cleanupDisabled() {
    const char* v = std::getenv("BRINDLEX_SKIP_MODEL_CLEANUP");
    // Only the exact value "1" disables the cleanup; "true" or an empty value does not.
    return v && std::string_view(v) == "1";
}

bool ModelDownload::isModelInstalled(const fs::path& folder, const std::optional<fs::path>& resourceCopy) {
    struct stat st {};
    // A resource copy needs only to exist, while the file in the folder must be a regular file of
    // the exact default size. One byte short counts as not installed; the digest is not computed
    // here.
    if (resourceCopy && ::stat(resourceCopy->c_str(), &st) == 0) return true;
    if (::stat((folder / LocalModelFiles::defaultModelFileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_size == kDefaultModelBytes;
}

std::vector<std::string> ModelDownload::removeLegacyModels(const fs::path& folder, bool currentInstalled) {
    std::vector<std::string> removed;
    // Without the current model in place the old files stay, so a model that still works is not
    // lost.
    if (!currentInstalled || cleanupDisabled()) return removed;
    for (const std::string& name : legacyModelFiles()) {
        struct stat st {};
        if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // never a link
        // A file that cannot be removed is skipped, so the result lists just the names really
        // deleted.
        if (::unlink((folder / name).c_str()) == 0) removed.push_back(name);
    }
    return removed;
}

std::vector<std::string> ModelDownload::removeLegacyModels() {
    const fs::path folder = LocalModelFiles::modelsFolder();
    // Passing no resource copy means that only a full-size model in the folder itself permits the
    // removal.
    return removeLegacyModels(folder, isModelInstalled(folder, std::nullopt));
}

std::string ModelDownload::sourceKey(const std::string& url) {
    const std::string host = urlHost(url);
    if (host.empty()) return "unknown";
    // Looks in the host alone, so a path that mentions another service does not mislead it. The
    // key also goes into telemetry, where a private mirror appears as "unknown" and not by its
    // host name.
    for (const char* key : {"modelscope", "huggingface", "github"})
        if (host.find(key) != std::string::npos) return key;
    return "unknown";
}

QString ModelDownload::sourceLabelForKey(const std::string& key) {
    if (key == "modelscope") return QStringLiteral("ModelScope");
    if (key == "huggingface") return QStringLiteral("Hugging Face");
    if (key == "github") return QStringLiteral("GitHub");
    return Lq("下载源");
}

std::optional<std::int64_t> ModelDownload::defaultFreeSpace(const fs::path& folder) {
    fs::path p = folder;
    // The model folder may not exist before the first download, so the search climbs to the
    // nearest parent that does: with /a/b missing, /a is measured. Other errors, or running out of
    // parents, give no value, which start() treats as no objection.
    for (;;) {
        struct statvfs vfs {};
        if (platform::fsSyscalls().statvfs(p.c_str(), &vfs) == 0)
            return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (!p.has_relative_path() || p == p.parent_path()) return std::nullopt;
        p = p.parent_path();
    }
}

BrainReadiness ModelDownload::readiness() const {
    using K = BrainReadiness::Kind;
    // Only downloading carries a fraction; verifying is still preparing, but without one. Idle and
    // done yield the default value, so whether a model is installed cannot be read from this
    // result.
    switch (state_.phase) {
        case Phase::downloading: return {K::preparing, state_.fraction, {}};
        case Phase::verifying: return {K::preparing, std::nullopt, {}};
        case Phase::failed: return {K::failed, std::nullopt, state_.message};
        case Phase::idle:
        case Phase::done: break;
    }
    return {};
}

}  // namespace brindlex
