// SPDX-License-Identifier: GPL-3.0-or-later
// Planning a copy or move before any byte moves: the selection and a
// destination folder become TransferEntry records; a source that would end
// up inside itself is refused; an item already in the destination is
// duplicated under a "副本" name (copy) or set aside (move); repeated
// sources are dropped. Also the conflict scan of the planned destinations
// and the byte measure of the progress total. Planning only lstats.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"

namespace brindlex::FileOps {

struct TransferPlan {
    std::vector<TransferEntry> entries;
    std::vector<QByteArray> alreadyInPlace;  // moves into the folder that holds them
    std::vector<FileFailure> refusals;
};

TransferPlan planTransfer(const std::vector<QByteArray>& sources, const QByteArray& destination, TransferMode mode);

// a is the container or lies inside it, comparing the paths with the links
// of their folders resolved (an item that is a link is not resolved).
bool isSameOrInside(const QByteArray& a, const QByteArray& container);

// "name 副本.ext", then "name 副本 2.ext", ... free on disk and not in
// `taken`, which gains the result. The folder is the item's own when absent.
QByteArray duplicateName(const QByteArray& item, const std::optional<QByteArray>& folder, std::set<QByteArray>& taken);

// One FileConflict per entry whose destination exists and is another item.
std::vector<FileConflict> scanConflicts(const std::vector<TransferEntry>& entries);

// Bytes for the progress total: a file's (or link's) own size, the sum of
// the regular files below a folder on its own mount, as the size column
// walks it (platform::measureTree); a partial sum when cancelled.
std::int64_t itemSize(const QByteArray& item, FileTaskControl* control);

}  // namespace brindlex::FileOps
