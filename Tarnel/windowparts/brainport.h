// SPDX-License-Identifier: GPL-3.0-or-later
// BrainPort: what the window's bars and menus read and start of the local
// AI — its readiness, the model download, and the date position of the
// naming template. The AI engine fills the hooks in; until it does, the
// readiness is "ready" when the Ollama server answered or a model file is
// installed and "not ready" otherwise, and the download and the template
// report themselves unavailable (their controls are disabled with a reason,
// never silent). The actions on rename suggestions are the window's
// SuggestionActions (aiactions/suggestionactions.h). Main thread.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "ai/namingtemplate.h"
#include "ai/readiness.h"

namespace brindlex {

class BrainPort : public QObject {
    Q_OBJECT
public:
    static BrainPort& shared();

    std::function<BrainReadiness(bool ollamaUp)> readinessOf;
    std::function<void()> startDownload;  // the default model, started or resumed
    std::function<void()> cancelDownload;
    std::function<DatePosition()> datePosition;
    std::function<DatePosition()> lastDatePosition;
    // Replaces the template's date position (the store remembers the last
    // position other than none and saves).
    std::function<void(DatePosition)> setDatePosition;

    BrainReadiness readiness(bool ollamaUp) const;
    bool canDownload() const { return bool(startDownload); }
    bool hasNamingTemplate() const { return datePosition && lastDatePosition && setDatePosition; }
    // The reason shown on a control that needs a hook not filled in.
    static QString unavailableReason();

    // The date-prefix check item: on while the position is not none;
    // turning it on brings the last position back, off gives none.
    static bool datePrefixOn(DatePosition current) { return current != DatePosition::none; }
    static DatePosition toggledDatePosition(DatePosition current, DatePosition last);

    // The engine calls it when the readiness, the download or the template changed.
    void notifyChanged() { emit changed(); }

signals:
    void changed();
};

}  // namespace brindlex
