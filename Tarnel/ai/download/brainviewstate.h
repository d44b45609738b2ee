// SPDX-License-Identifier: GPL-3.0-or-later
// What the local brain's status card shows: the phase (not set up, queued,
// downloading, verifying, ready, failed with a reason), the progress and
// the texts that tell the user what happens next. Built from the readiness
// and the download; a plain value the card is handed. Main thread.
#pragma once

#include <optional>

#include <QString>

#include "ai/download/modeldownload.h"
#include "ai/readiness.h"

namespace brindlex {

struct BrainViewState {
    enum class Phase { needsSetup, queued, downloading, verifying, ready, failed };
    Phase phase = Phase::needsSetup;
    BrainFailureKind failure;  // failed
    double fraction = 0;
    int downloadedMB = 0, totalMB = 0;
    std::optional<int> etaSeconds;
    QString source;
    std::optional<QString> modelLine;
    bool operator==(const BrainViewState&) const = default;

    static BrainViewState from(const BrainReadiness& readiness, const ModelDownload& download, bool defaultModelInstalled);
    // For a window whose Ollama flag is `ollamaUp`, from the shared download.
    static BrainViewState current(bool ollamaUp);

    QString headline() const;
    QString detail() const;
    QString progressText() const;
    std::optional<QString> sourceText() const;
    // Before downloading: the model's licence is its maker's research
    // licence; a rich text with a link to it (needsSetup and queued only).
    std::optional<QString> licenceCaption() const;
};

// "1,234 MB" with the current locale's grouping.
QString megabytesText(long long mb);

}  // namespace brindlex
