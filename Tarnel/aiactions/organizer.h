// SPDX-License-Identifier: GPL-3.0-or-later
// Organising files in bulk: the window's `organize` hook reads the given
// files three at a time through the window's analysis cache, asks for a
// name proposal for each, and writes the proposals into the rows of the pane
// that was active when the run began (suggestion, confidence, reason, and a
// tick unless the confidence is low). The rows are reassigned once per
// batch, the progress moves per file, and the status line tells the count
// and, once it can be estimated, the time left. The run is the window's
// `organizeTask`: cancelling it keeps what was read, and a closed window or
// tab ends it after the batch that runs. Nothing is renamed here. Main thread; the proposals are made on a worker.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <QByteArray>
#include <QList>

#include "ai/cache/scenariocache.h"
#include "browser/records.h"
#include "common/telemetry.h"

namespace brindlex {

class BrowserState;

struct OrganizeOptions {
    // The proposal for one file from its analysis (none: the naming reads
    // the file itself); on a worker.
    std::function<Proposal(const QByteArray& path, const std::string& model, bool allowDownload,
                           const std::optional<ScenarioAnalysis>& analysis, std::stop_token stop)>
        propose;
    // Whether the local AI can answer now, given the window's Ollama state;
    // none: it cannot.
    std::function<bool(bool ollamaUp)> modelReady;
    // Whether a built-in model file is installed; default: the models folder
    // holds one.
    std::function<bool()> hasModelFile;
    // Runs a job on a worker; default: the "brindlex.naming" pool.
    std::function<void(std::function<void()>)> runInBackground;
    // Default: the "preferredModel" setting, else "qwen2.5:7b".
    std::function<std::string()> model;
    // Monotonic seconds; default: the steady clock.
    std::function<double()> seconds;
    // The run's usage event; default: Telemetry::send.
    std::function<void(const Telemetry::Event&)> report;
};

// Fills the window's `organize` hook with runs on these options.
void installOrganizer(BrowserState& window, OrganizeOptions options);

// The usage event's tier: "ollama" while the server answers, else
// "builtin_qwen" with a model file, else "regex".
std::string organizeTier(bool ollamaUp, bool hasModelFile);

// The time left after `finished` of `total` files in `elapsed` seconds:
// none before three files and two seconds, else the whole seconds rounded up.
std::optional<long long> organizeEstimate(long long finished, long long total, double elapsed);

}  // namespace brindlex
