// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/rowproposals.h"

#include "browserstate/browserstate.h"

namespace brindlex {

// Remembers which proposal was written into which row, keyed by the file's path, and hands it back
// only while model, row and file all still match. of() keeps the record as a direct child of the
// window, so it goes when the window does.
RowProposals::RowProposals(QObject* parent) : QObject(parent) {}

RowProposals& RowProposals::of(BrowserState& window) {
    if (auto* r = window.findChild<RowProposals*>(QString(), Qt::FindDirectChildrenOnly)) return *r;
    return *new RowProposals(&window);
}

void RowProposals::record(const Proposal& p, const std::string& model, const FileStamp& stamp) {
    // The proposals of rows long passed over are dropped together: each can
    // be asked for again.
    if (entries_.size() >= kCapacity && !entries_.contains(p.url)) entries_.clear();
    entries_[p.url] = Entry{p, model, stamp};
}

std::optional<Proposal> RowProposals::current(const FileItem& row, const std::string& model) const {
    const auto it = entries_.find(row.url);
    if (it == entries_.end() || it->second.model != model) return std::nullopt;
    const Proposal& p = it->second.proposal;
    // A proposal that changes nothing is shown as a row without a suggestion, so that is what the
    // row must hold to match.
    const std::optional<QString> shown = p.changed ? std::optional(p.newName) : std::nullopt;
    if (row.suggestion() != shown || row.reason() != p.reason || row.conf() != p.confidence) return std::nullopt;
    if (FileStamp::read(row.url.toStdString()) != it->second.stamp) return std::nullopt;
    return p;
}

std::optional<FileStamp> RowProposals::analysedStamp(const BrowserState& window, const QByteArray& path) {
    if (window.scenarioStore) {
        // The cached stamp wins even when the file has changed since: current() then sees a
        // different stamp and refuses the proposal.
        const auto entry = window.scenarioStore->entries.find(path.toStdString());
        if (entry != window.scenarioStore->entries.end()) return entry->second.stamp;
    }
    return FileStamp::read(path.toStdString());
}

}  // namespace brindlex
