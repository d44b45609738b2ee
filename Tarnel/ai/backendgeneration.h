// SPDX-License-Identifier: GPL-3.0-or-later
// Two small process-wide facilities that let cached AI results notice a
// change of the model behind them:
//  - InferenceBackend: a generation number that every cached analysis
//    remembers; it moves on when the in-process model is unloaded or the
//    recorded reachability of the Ollama server changes, and is never reset.
//  - ModelSlotProbe: a marker for one run of the document-kind recogniser,
//    set when the model left a question unanswered. The run creates it and
//    hands it to the work it starts (a shared pointer that child work
//    captures), so two runs at the same time never see each other's probe.
// Standard C++, no Qt; any thread may call them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace InferenceBackend {

std::uint64_t generation();
void bump();

}  // namespace InferenceBackend

class ModelSlotProbe {
public:
    void markMissed();
    bool missed() const;

    // Marks `probe` when there is one; without a probe it does nothing.
    static void markMissed(const std::shared_ptr<ModelSlotProbe>& probe);

private:
    mutable std::mutex lock_;
    bool missed_ = false;
};
