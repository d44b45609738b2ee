// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/analyzefile.h"

#include "ai/extract/extract.h"
#include "ai/scenario/filedate.h"
#include "platform/fileinfo.h"

namespace brindlex {

std::optional<ScenarioAnalysis> analyzeFile(const std::filesystem::path& file, const std::string& model,
                                            bool allowDownload, std::stop_token stop, const AskModel& ask) {
    if (stop.stop_requested()) return std::nullopt;
    // One stat gives the file's date and tells a file with nothing to read
    // (empty, or a FIFO, a device or a socket), which is then never opened.
    const std::optional<platform::FileStat> stat = platform::statPath(file, true);
    const bool nothingToRead =
        stat && (stat->type == platform::FileStat::Type::other ||
                 (stat->type == platform::FileStat::Type::file && stat->size == 0));
    ExtractionResult extracted = nothingToRead ? namingExtractionOfNothing(file) : extractText(file, allowDownload, stop);
    if (stop.stop_requested()) return std::nullopt;
    // The run's own probe: another file's analysis never sees it.
    auto probe = std::make_shared<ModelSlotProbe>();
    ScenarioMatch match = recognizeScenario(file, extracted.text, extracted.src, model, RecognizerCall{ask, stop, probe},
                                            fileDateString(stat));
    if (stop.stop_requested()) return std::nullopt;
    ScenarioAnalysis analysis;
    analysis.text = std::move(extracted.text);
    analysis.src = std::move(extracted.src);
    analysis.match = std::move(match);
    analysis.modelSlotMissing = probe->missed();
    return analysis;
}

}  // namespace brindlex
