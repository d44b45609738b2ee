// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/conflictrequest.h"

#include <algorithm>

#include "common/observed.h"

namespace brindlex {

ConflictRequest::ConflictRequest(std::vector<FileConflict> conflicts, TransferMode mode, Completion completion)
    : id_(QUuid::createUuid()), conflicts_(std::move(conflicts)), mode_(mode), completion_(std::move(completion)) {}

void ConflictRequest::setIndex(int v) { assignAndNotify(this, index_, v, &ConflictRequest::indexChanged); }

// Keep both is the fallback because it leaves both items in place; the other choices pass through
// unchanged.
ConflictChoice narrowedChoice(ConflictChoice choice, const FileConflict& c) {
    if (choice != ConflictChoice::merge) return choice;
    bool folders = c.sourceIsDir && c.destinationIsDir && !c.sourceIsPackage && !c.destinationIsPackage;
    return folders ? ConflictChoice::merge : ConflictChoice::keepBoth;
}

// With three conflicts and index 1, applying to all answers conflicts 1 and 2 and leaves the
// decision for 0 as it was. A single answer at index 2 finishes, as 2 + 1 reaches the count.
bool ConflictRequest::choose(ConflictChoice choice, bool applyToAll) {
    if (conflicts_.empty()) {
        finish(resolution_);
        return true;
    }
    const int last = static_cast<int>(conflicts_.size()) - 1;
    if (!applyToAll) {
        // setIndex takes any value, so an index past the end is held to the last conflict.
        const FileConflict& c = conflicts_[static_cast<std::size_t>(std::min(index_, last))];
        resolution_.decisions[c.source] = narrowedChoice(choice, c);
        if (index_ + 1 >= static_cast<int>(conflicts_.size())) {
            finish(resolution_);
            return true;
        }
        setIndex(index_ + 1);
        return false;
    }
    // Kept as chosen, not narrowed: a folder merge also applies it to clashes inside the folders,
    // which are not in this list.
    resolution_.applyAll = choice;
    for (std::size_t i = static_cast<std::size_t>(std::min(index_, last)); i < conflicts_.size(); ++i)
        resolution_.decisions[conflicts_[i].source] = narrowedChoice(choice, conflicts_[i]);
    finish(resolution_);
    return true;
}

void ConflictRequest::finish(std::optional<ConflictResolution> resolution) {
    if (!completion_) return;
    // Moved out and cleared before the call, so a completion that calls finish again finds nothing
    // to run and waiting() is already false.
    Completion c = std::move(completion_);
    completion_ = nullptr;
    c(std::move(resolution));
}

}  // namespace brindlex
