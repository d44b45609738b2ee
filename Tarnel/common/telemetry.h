// SPDX-License-Identifier: GPL-3.0-or-later
// Usage statistics: the flows, reasons and flow timers that subsystems report
// their outcomes with. Events go to one process-wide sink that the shell
// installs (it encodes and posts them when statistics are on); without a sink
// an event is dropped. Sending never blocks on the network and never fails
// towards the caller. Standard C++, no Qt: any thread may call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Telemetry {

enum class Flow { modelDownload, modelLoad, extract, fileMove, indexBuild };

enum class Reason { timeout, network, auth, quota, permission, empty, invalidInput, cancelled, unsupported, internal, unknown };

std::string_view wireName(Flow flow);
std::string_view wireName(Reason reason);
// Exactly the wire names above; anything else is absent.
std::optional<Reason> reasonFromWire(std::string_view wire);
// The reason of a failed file operation: permission for a refused access or
// a read-only file system (EACCES, EPERM, EROFS), internal for anything else.
Reason reasonFor(std::error_code error);

// One event as it goes over the wire: its type, the extra text and the two
// numbers.
struct Event {
    std::string type;
    std::string extra;
    double primary = 0;
    double secondary = 0;
};

using Sink = std::function<void(const Event&)>;
// Installs the sink (an empty function removes it). The sink must return at
// once; it runs on the sender's thread.
void setSink(Sink sink);
void send(const Event& event);

// The timer of one usage flow, made where the flow starts. Copies share one
// finished flag, so a flow is reported once whichever copy finishes first.
class FlowTimer {
public:
    explicit FlowTimer(Flow flow);

    // The first call on any copy sends "flow_result" (the flow's wire name,
    // "." and "ok", the reason's wire name or "unknown"; the milliseconds
    // since the start as the primary number) and returns true; later calls
    // send nothing and return false.
    bool finish(bool ok, std::optional<Reason> reason = std::nullopt) const;

    Flow flow() const { return flow_; }
    std::int64_t startedAt() const { return startedAt_; }

private:
    struct Box {
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<Box> box_;
    Flow flow_;
    std::int64_t startedAt_;  // monotonic clock, nanoseconds
};

}  // namespace Telemetry
