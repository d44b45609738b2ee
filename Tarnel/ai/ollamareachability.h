// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the local Ollama server answers, known once for the process: the
// naming questions (on workers), the window's start-up and the settings
// share it. A refresh probes when the last probe is 15 s old or older;
// while one probe runs, every other refresh waits for its answer instead
// of starting another. A change of the recorded answer moves the backend
// generation on once, so analyses made with the other backend are made
// again. The probe itself (an HTTP request) is given by the naming layer.
// Standard C++; any thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>

class OllamaReachability {
public:
    using Probe = std::function<bool(std::stop_token)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kRefreshAfter{15};

    static OllamaReachability& shared();
    explicit OllamaReachability(Probe probe = {}, Clock clock = {});

    // None: every probe answers false.
    void setProbe(Probe probe);
    void setClock(Clock clock);

    // Asks the server now, or waits for the probe already running; records
    // nothing.
    bool probe(std::stop_token stop = {});
    // Records an answer: a change bumps the backend generation; the time of
    // the last probe is now.
    void record(bool reachable);
    // Probes and records when the last probe is old enough (always before
    // the first); the recorded answer.
    bool refresh(std::stop_token stop = {});
    bool reachable() const;

private:
    bool runProbe(std::stop_token stop, bool recordIt);

    mutable std::mutex lock_;
    Probe probe_;
    Clock clock_;
    bool reachable_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastProbe_;
    std::optional<std::shared_future<bool>> running_;
};
