// SPDX-License-Identifier: GPL-3.0-or-later
// Usage statistics: anonymous usage events, flow timers and failure reasons.
//
// Reporting is opt-in: nothing is sent, and no device identifier exists,
// until the user said yes ("telemetryEnabled" true). Every event is one POST
// of its own to "/api/telemetry" through the installed sink; nothing is
// queued, stored or retried, and every failure is silent. Without a sink (a
// build with no statistics origin) send() does nothing at all. Standard C++,
// callable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brindlex::Telemetry {

// A multi-step operation whose duration and outcome are reported once.
enum class Flow { modelDownload, modelLoad, extract, fileMove, indexBuild };
std::string_view rawValue(Flow flow);

// Why a flow failed.
enum class Reason { timeout, network, auth, quota, permission, empty, invalidInput, cancelled, unsupported, internal, unknown };
std::string_view rawValue(Reason reason);
// Exactly the wire strings ("invalid_input", ...).
std::optional<Reason> reasonNamed(std::string_view raw);
// The reason of a failed file operation: permission for EACCES, EPERM and
// EROFS, internal for every other errno value.
Reason reasonOfErrno(int err);

// One usage event: its case, with the payload each case carries.
class Event {
public:
    enum class Kind {
        launch, permissionState, onboardingStep, scenarioDetected, renameOffered, renameAccepted, renameRejected,
        renameEdited, fileFiled, undo, lowConfidenceKept, extractLatency, modelUsed, ocrRun, dailyActive,
        clientCrash, modelDownload, flowResult, permissionResult, emptyStateShown
    };
    struct Payload {
        std::string extra;
        double primary = 0;
        double secondary = 0;
        bool operator==(const Payload&) const = default;
    };

    static Event launch(std::string mode, std::string channel, std::string lang);
    static Event permissionState(bool fda);
    static Event onboardingStep(long long step, bool done);
    static Event scenarioDetected(std::string kind, std::string conf, long long signalCount);
    static Event renameOffered(std::string kind);
    static Event renameAccepted(std::string kind);
    static Event renameRejected(std::string kind);
    static Event renameEdited(std::string kind, long long editBucket);
    static Event fileFiled(std::string kind, bool success);
    static Event undo(std::string action);
    static Event lowConfidenceKept(std::string kind);
    static Event extractLatency(std::string typeBucket, long long msBucket);
    static Event modelUsed(std::string tier, long long msBucket);
    static Event ocrRun(std::string lang, long long charsBucket);
    static Event dailyActive(long long foldersBucket, long long filesBucket);
    static Event clientCrash(std::string top);
    static Event modelDownload(std::string phase, std::string source, std::optional<std::string> reason, long long mb);
    static Event flowResult(std::string flow, bool ok, std::optional<std::string> reason, long long ms);
    static Event permissionResult(std::string kind, std::string status);
    static Event emptyStateShown(std::string screen);

    Kind kind() const { return kind_; }
    // The "type" sent: snake case ("rename_accepted").
    std::string wireName() const;
    // Extra (not yet sanitised), primary and secondary.
    Payload payload() const;

private:
    Kind kind_ = Kind::launch;
    std::string a_, b_, c_;
    std::optional<std::string> reason_;
    long long n1_ = 0, n2_ = 0;
    bool flag_ = false;
};

// The edit bucket of a changed suggestion: 0 for distance 0, 1 for 1-3,
// 2 for 4-10, 3 above.
long long editBucket(long long distance);

// Where requests go: the path ("/api/telemetry", "/api/optin") and the
// compact JSON body. Installed once by the application; absent means
// nothing is ever sent.
using Sink = std::function<void(const std::string& path, const std::string& body)>;
void setSink(Sink sink);
bool hasSink();

// "telemetryEnabled" is true (absent means no: reporting waits for consent).
bool isEnabled();
// The stored "telemetryDeviceID", if any; reading never creates it.
std::optional<std::string> storedDeviceID();
// The stored identifier, created (a random UUID, canonical upper case) and
// stored when none is. Only a send after consent calls it.
std::string deviceID();

// Extra as sent: unchanged when it is one to four short word segments joined
// by "|" or ":", or one token of letters, digits, ".", "_" and "-" (at most
// 32); otherwise "".
std::string sanitizedExtra(const std::string& extra);
// The request body of one event, as send() would post it at `unixSeconds`.
std::string eventBody(const Event& event, const std::string& device, std::int64_t unixSeconds);

// Reports one event (see the file comment); returns at once.
void send(const Event& event);
// Posts an address to "/api/optin"; independent of consent to statistics.
void optIn(const std::string& email);

// The install channel an installer may leave in the application folder, and
// its normalised word: "curl" or "brew" (exactly, after trimming), else
// "dmg"; no text gives "dmg".
std::string installChannelPath();
std::string normalizeChannel(const std::optional<std::string>& text);
// Reads the install-channel file (a failed read is no text) and normalises it.
std::string installChannel();

// Limits "empty_state_shown" to once per screen per run: true the first
// time a screen name is given.
bool markEmptyStateShown(const std::string& screen);

// Measures one flow; copies share the outcome, so it is reported once
// whichever copy finishes first.
struct FlowTimer {
    struct Box {
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<Box> box;
    Flow flow;
    std::uint64_t startedAt;  // monotonic nanoseconds

    explicit FlowTimer(Flow flow);
    // Sends "flow_result" the first time and answers true; later false.
    bool finish(bool ok, std::optional<Reason> reason = std::nullopt);
};

}  // namespace brindlex::Telemetry
