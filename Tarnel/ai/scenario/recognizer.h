// SPDX-License-Identifier: GPL-3.0-or-later
// The document-kind recogniser: decides a file's kind from its name, its
// extension, the source of its text and the text, by fixed keyword lists
// and patterns in a fixed order, then fills the match record for that kind.
// Some kinds ask the model one short question, after the kind is fixed;
// the answer counts only when the text holds it.
//
// Synchronous, for a worker: the call blocks only inside that question,
// which carries the stop token (a stopped run asks nothing and marks
// nothing). It keeps no state; its only outside effect is the probe's mark
// of a question the model left unanswered.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/backendgeneration.h"
#include "ai/scenariokind.h"

namespace brindlex {

// One short question to the naming service: question, the document's text,
// the model name, the stop token -> the answer, or none.
using AskModel = std::function<std::optional<std::string>(const std::string& question, const std::string& content,
                                                          const std::string& model, std::stop_token stop)>;

struct RecognizerCall {
    AskModel ask;                           // none: every question goes unanswered
    std::stop_token stop;
    std::shared_ptr<ModelSlotProbe> probe;  // marked when an asked question gets no answer
};

// Whether recognising an image's text can change what the recogniser says
// of it: not for a camera photo (told by its EXIF, read before any text
// recognition) that no name test claims, which is unknown; recognition of a
// large photo costs seconds for no text. Reads the file's metadata only.
bool imageTextMatters(const std::filesystem::path& image);

// `text` is the file's extracted text (possibly empty), `src` its source
// word ("text", "pdf-text", "pdf-ocr", "image-ocr", "office", "online", ...).
ScenarioMatch recognizeScenario(const std::filesystem::path& file, std::string_view text, std::string_view src,
                                const std::string& model, const RecognizerCall& call = {});
// The same with the file's date (fileDateString) already known.
ScenarioMatch recognizeScenario(const std::filesystem::path& file, std::string_view text, std::string_view src,
                                const std::string& model, const RecognizerCall& call, std::string fileDate);

}  // namespace brindlex
