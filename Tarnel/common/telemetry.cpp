// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/telemetry.h"

#include <cerrno>
#include <chrono>
#include <mutex>

namespace Telemetry {

namespace {

// Carries usage events to one replaceable sink and gives flows and reasons their wire names.
// setSink swaps a shared pointer under a mutex; send copies it under the same mutex and calls the
// sink after unlocking, so a sink replaced meanwhile stays alive until the call ends. FlowTimer
// notes its start time, and the first finish passes one event to send.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Sink>& sinkSlot() {
    static std::shared_ptr<const Sink> sink;
    return sink;
}

// The steady clock keeps a change of the wall clock out of the measured durations.
std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::pair<Reason, std::string_view> kReasons[] = {
    {Reason::timeout, "timeout"},         {Reason::network, "network"},
    {Reason::auth, "auth"},               {Reason::quota, "quota"},
    {Reason::permission, "permission"},   {Reason::empty, "empty"},
    {Reason::invalidInput, "invalid_input"}, {Reason::cancelled, "cancelled"},
    {Reason::unsupported, "unsupported"}, {Reason::internal, "internal"},
    {Reason::unknown, "unknown"},
};

}  // namespace

std::string_view wireName(Flow flow) {
    switch (flow) {
        case Flow::modelDownload: return "model_download";
        case Flow::modelLoad: return "model_load";
        case Flow::extract: return "extract";
        case Flow::fileMove: return "file_move";
        case Flow::indexBuild: return "index_build";
    }
    return "unknown";
}

std::string_view wireName(Reason reason) {
    for (const auto& [r, wire] : kReasons)
        if (r == reason) return wire;
    return "unknown";
}

std::optional<Reason> reasonFromWire(std::string_view wire) {
    for (const auto& [r, name] : kReasons)
        if (name == wire) return r;
    return std::nullopt;
}

Reason reasonFor(std::error_code error) {
    // Only these categories carry errno numbers here; the same value in another category would
    // mean something else.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        const int e = error.value();
        if (e == EACCES || e == EPERM || e == EROFS) return Reason::permission;
    }
    return Reason::internal;
}

void setSink(Sink sink) {
    // An empty function becomes a null pointer, which send takes as no sink.
    std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(next);
}

void send(const Event& event) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (!sink) return;
    try {
        (*sink)(event);
    } catch (...) {
        // Usage statistics never reach the caller.
    }
}

FlowTimer::FlowTimer(Flow flow) : box_(std::make_shared<Box>()), flow_(flow), startedAt_(monotonicNanoseconds()) {}

bool FlowTimer::finish(bool ok, std::optional<Reason> reason) const {
    // exchange sets the flag and returns its old value in one step, so of two copies finishing at
    // once only one goes on.
    if (box_->finished.exchange(true)) return false;
    const std::int64_t ms = (monotonicNanoseconds() - startedAt_) / 1'000'000;
    Event e;
    e.type = "flow_result";
    // A reason given together with ok is ignored. A failed extract with Reason::quota gives
    // "extract.quota".
    e.extra = std::string(wireName(flow_)) + "." + std::string(ok ? "ok" : reason ? wireName(*reason) : "unknown");
    e.primary = static_cast<double>(ms);
    send(e);
    return true;
}

}  // namespace Telemetry
