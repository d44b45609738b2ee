// SPDX-License-Identifier: GPL-3.0-or-later
// Usage events: encoding, consent, the device identifier and flow timers.
#include "common/telemetry.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/defaults.h"
#include "platform/sysinfo.h"
#include "platform/xdgpaths.h"

namespace brindlex::Telemetry {

namespace {

std::mutex gMutex;
Sink gSink;

Sink currentSink() {
    std::lock_guard lock(gMutex);
    return gSink;
}

std::string number(long long v) { return std::to_string(v); }

std::string newUUID() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    std::uint64_t hi = gen(), lo = gen();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return buf;
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::uint64_t monotonicNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::string_view rawValue(Flow f) {
    switch (f) {
        case Flow::modelDownload: return "model_download";
        case Flow::modelLoad: return "model_load";
        case Flow::extract: return "extract";
        case Flow::fileMove: return "file_move";
        case Flow::indexBuild: return "index_build";
    }
    return "";
}

std::string_view rawValue(Reason r) {
    switch (r) {
        case Reason::timeout: return "timeout";
        case Reason::network: return "network";
        case Reason::auth: return "auth";
        case Reason::quota: return "quota";
        case Reason::permission: return "permission";
        case Reason::empty: return "empty";
        case Reason::invalidInput: return "invalid_input";
        case Reason::cancelled: return "cancelled";
        case Reason::unsupported: return "unsupported";
        case Reason::internal: return "internal";
        case Reason::unknown: return "unknown";
    }
    return "";
}

std::optional<Reason> reasonNamed(std::string_view raw) {
    for (Reason r : {Reason::timeout, Reason::network, Reason::auth, Reason::quota, Reason::permission, Reason::empty,
                     Reason::invalidInput, Reason::cancelled, Reason::unsupported, Reason::internal, Reason::unknown})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

Reason reasonOfErrno(int err) {
    return err == EACCES || err == EPERM || err == EROFS ? Reason::permission : Reason::internal;
}

#define BX_EVENT(kindName) \
    Event e;               \
    e.kind_ = Kind::kindName;

Event Event::launch(std::string mode, std::string channel, std::string lang) {
    BX_EVENT(launch) e.a_ = std::move(mode); e.b_ = std::move(channel); e.c_ = std::move(lang); return e;
}
Event Event::permissionState(bool fda) { BX_EVENT(permissionState) e.flag_ = fda; return e; }
Event Event::onboardingStep(long long step, bool done) {
    BX_EVENT(onboardingStep) e.n1_ = step; e.flag_ = done; return e;
}
Event Event::scenarioDetected(std::string kind, std::string conf, long long signalCount) {
    BX_EVENT(scenarioDetected) e.a_ = std::move(kind); e.b_ = std::move(conf); e.n1_ = signalCount; return e;
}
Event Event::renameOffered(std::string kind) { BX_EVENT(renameOffered) e.a_ = std::move(kind); return e; }
Event Event::renameAccepted(std::string kind) { BX_EVENT(renameAccepted) e.a_ = std::move(kind); return e; }
Event Event::renameRejected(std::string kind) { BX_EVENT(renameRejected) e.a_ = std::move(kind); return e; }
Event Event::renameEdited(std::string kind, long long bucket) {
    BX_EVENT(renameEdited) e.a_ = std::move(kind); e.n1_ = bucket; return e;
}
Event Event::fileFiled(std::string kind, bool success) {
    BX_EVENT(fileFiled) e.a_ = std::move(kind); e.flag_ = success; return e;
}
Event Event::undo(std::string action) { BX_EVENT(undo) e.a_ = std::move(action); return e; }
Event Event::lowConfidenceKept(std::string kind) { BX_EVENT(lowConfidenceKept) e.a_ = std::move(kind); return e; }
Event Event::extractLatency(std::string typeBucket, long long msBucket) {
    BX_EVENT(extractLatency) e.a_ = std::move(typeBucket); e.n1_ = msBucket; return e;
}
Event Event::modelUsed(std::string tier, long long msBucket) {
    BX_EVENT(modelUsed) e.a_ = std::move(tier); e.n1_ = msBucket; return e;
}
Event Event::ocrRun(std::string lang, long long charsBucket) {
    BX_EVENT(ocrRun) e.a_ = std::move(lang); e.n1_ = charsBucket; return e;
}
Event Event::dailyActive(long long folders, long long files) {
    BX_EVENT(dailyActive) e.n1_ = folders; e.n2_ = files; return e;
}
Event Event::clientCrash(std::string top) { BX_EVENT(clientCrash) e.a_ = std::move(top); return e; }
Event Event::modelDownload(std::string phase, std::string source, std::optional<std::string> reason, long long mb) {
    BX_EVENT(modelDownload) e.a_ = std::move(phase); e.b_ = std::move(source); e.reason_ = std::move(reason);
    e.n1_ = mb; return e;
}
Event Event::flowResult(std::string flow, bool ok, std::optional<std::string> reason, long long ms) {
    BX_EVENT(flowResult) e.a_ = std::move(flow); e.flag_ = ok; e.reason_ = std::move(reason); e.n1_ = ms; return e;
}
Event Event::permissionResult(std::string kind, std::string status) {
    BX_EVENT(permissionResult) e.a_ = std::move(kind); e.b_ = std::move(status); return e;
}
Event Event::emptyStateShown(std::string screen) { BX_EVENT(emptyStateShown) e.a_ = std::move(screen); return e; }
#undef BX_EVENT

std::string Event::wireName() const {
    static const char* const names[] = {
        "launch", "permission_state", "onboarding_step", "scenario_detected", "rename_offered", "rename_accepted",
        "rename_rejected", "rename_edited", "file_filed", "undo", "low_confidence_kept", "extract_latency",
        "model_used", "ocr_run", "daily_active", "client_crash", "model_download", "flow_result",
        "permission_result", "empty_state_shown"};
    return names[static_cast<int>(kind_)];
}

Event::Payload Event::payload() const {
    switch (kind_) {
        case Kind::launch: return {a_ + "|" + b_ + "|" + c_};
        case Kind::permissionState: return {flag_ ? "fda:granted" : "fda:denied"};
        case Kind::onboardingStep: return {"step" + number(n1_) + ":" + (flag_ ? "done" : "skip")};
        case Kind::scenarioDetected: return {a_ + "|" + b_, static_cast<double>(n1_)};
        case Kind::renameOffered:
        case Kind::renameAccepted:
        case Kind::renameRejected:
        case Kind::lowConfidenceKept:
        case Kind::undo:
        case Kind::clientCrash:
        case Kind::emptyStateShown: return {a_};
        case Kind::renameEdited:
        case Kind::extractLatency:
        case Kind::modelUsed:
        case Kind::ocrRun: return {a_, static_cast<double>(n1_)};
        case Kind::fileFiled: return {a_, flag_ ? 1.0 : 0.0};
        case Kind::dailyActive: return {"", static_cast<double>(n1_), static_cast<double>(n2_)};
        case Kind::modelDownload:
            return {a_ + "|" + b_ + (reason_ ? "|" + *reason_ : std::string()), static_cast<double>(n1_)};
        case Kind::flowResult:
            return {a_ + "." + (flag_ ? std::string("ok") : reason_.value_or("unknown")), static_cast<double>(n1_)};
        case Kind::permissionResult: return {a_ + "." + b_};
    }
    return {};
}

long long editBucket(long long d) {
    if (d <= 0) return 0;
    if (d <= 3) return 1;
    if (d <= 10) return 2;
    return 3;
}

void setSink(Sink sink) {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
}

bool hasSink() { return static_cast<bool>(currentSink()); }

bool isEnabled() { return platform::Defaults::standard().boolean("telemetryEnabled").value_or(false); }

std::optional<std::string> storedDeviceID() {
    auto id = platform::Defaults::standard().text("telemetryDeviceID");
    if (id && id->empty()) return std::nullopt;
    return id;
}

std::string deviceID() {
    static std::mutex creating;
    std::lock_guard lock(creating);
    if (auto id = storedDeviceID()) return *id;
    std::string id = newUUID();
    platform::Defaults::standard().setText("telemetryDeviceID", id);
    return id;
}

std::string sanitizedExtra(const std::string& extra) {
    if (extra.empty()) return extra;
    static const std::regex segments("^[A-Za-z0-9][A-Za-z0-9_]{0,23}([|:][A-Za-z0-9][A-Za-z0-9_]{0,23}){0,3}$");
    static const std::regex token("^[A-Za-z0-9][A-Za-z0-9._-]{0,31}$");
    if (std::regex_match(extra, segments) || std::regex_match(extra, token)) return extra;
    return {};
}

std::string eventBody(const Event& event, const std::string& device, std::int64_t unixSeconds) {
    auto p = event.payload();
    nlohmann::json one = {
        {"product", "brindlex"},
        {"type", event.wireName()},
        {"deviceId", device},
        {"extra", sanitizedExtra(p.extra)},
        {"primary", p.primary},
        {"secondary", p.secondary},
        {"version", platform::appVersion()},
        {"os", platform::osVersionText()},
        {"ts", unixSeconds},
    };
    nlohmann::json body = {{"events", nlohmann::json::array({one})}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send(const Event& event) {
    if (!isEnabled()) return;
    Sink sink = currentSink();
    if (!sink) return;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    sink("/api/telemetry", eventBody(event, deviceID(), now.count()));
}

void optIn(const std::string& email) {
    Sink sink = currentSink();
    if (!sink) return;
    nlohmann::json body = {{"email", email}, {"product", "brindlex"}};
    sink("/api/optin", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string installChannelPath() { return (platform::appFolder() / "install-channel").string(); }

std::string normalizeChannel(const std::optional<std::string>& text) {
    if (!text) return "dmg";
    std::string word = trimmed(*text);
    if (word == "curl" || word == "brew") return word;
    return "dmg";
}

std::string installChannel() {
    std::ifstream in(installChannelPath(), std::ios::binary);
    if (!in) return normalizeChannel(std::nullopt);
    std::ostringstream ss;
    ss << in.rdbuf();
    return normalizeChannel(in.bad() ? std::nullopt : std::optional<std::string>(ss.str()));
}

bool markEmptyStateShown(const std::string& screen) {
    static std::mutex m;
    static std::set<std::string> shown;
    std::lock_guard lock(m);
    return shown.insert(screen).second;
}

FlowTimer::FlowTimer(Flow f) : box(std::make_shared<Box>()), flow(f), startedAt(monotonicNanos()) {}

bool FlowTimer::finish(bool ok, std::optional<Reason> reason) {
    if (box->finished.exchange(true)) return false;
    long long ms = static_cast<long long>((monotonicNanos() - startedAt) / 1000000);
    std::optional<std::string> r;
    if (reason) r = std::string(rawValue(*reason));
    send(Event::flowResult(std::string(rawValue(flow)), ok, r, ms));
    return true;
}

}  // namespace brindlex::Telemetry
