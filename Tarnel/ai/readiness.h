// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the local brain can name files now, as one value and as one line
// of text. Any backend makes it ready: the Ollama server answering, or an
// installed model file that loads (what the model check child says; while
// it runs, in the background, the brain is preparing, and a file that does
// not load is a failure); without one the readiness is what the shared
// model download reports (preparing, failed, or not ready while none runs).
// Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace brindlex {

struct BrainReadiness {
    enum class Kind { preparing, failed, notReady, ready };
    Kind kind = Kind::notReady;
    std::optional<double> fraction;  // preparing: the download's progress, 0 to 1; none while it verifies
    QString message;                 // failed: the download's failure text
    bool operator==(const BrainReadiness&) const = default;
};

// The readiness for a window whose Ollama flag is `ollamaUp`, with
// `download` the state of the model download (not ready when there is none).
BrainReadiness brainReadiness(bool ollamaUp, const BrainReadiness& download = {});
// Called on the main thread when a model file's check has ended, so that
// the readiness is read again.
void setBrainReadinessListener(std::function<void()> changed);
// Why naming files by their contents (organising, AI name suggestions)
// cannot act, and what the user can do instead.
QString contentNamingUnavailableReason();
// The one-line status text ("本地大脑已就绪", "本地大脑准备中 37%…", ...).
// A fraction outside 0 to 1 shows as the nearest end; one that is not a
// number as none.
QString readinessText(const BrainReadiness& readiness);

}  // namespace brindlex
