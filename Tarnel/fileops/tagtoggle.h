// SPDX-License-Identifier: GPL-3.0-or-later
// Toggling one tag on items: an item that carries the tag loses every copy
// of it, an item without it gains it at the end. Tags are read and written
// on the item itself (never through a link) in "user.xdg.tags"; names are
// compared and kept byte for byte, so a stored name that is not UTF-8
// survives a toggle of another tag. An item whose tags cannot be read is
// left alone and fails: writing a list over one we could not read would
// lose its tags. Synchronous, on a file task's worker.
#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fileops/records.h"

namespace brindlex {

// The list after toggling `tag` (exact bytes).
std::vector<std::string> toggledTags(const std::vector<std::string>& before, const std::string& tag);

// The items whose tags were not written, and the change of each item that
// was (kind tags, from = to = the item, the lists before and after).
struct TagToggleResult {
    std::vector<FileFailure> failures;
    std::vector<FileAction> actions;
};
// Handles every item, in order; never stops early.
TagToggleResult toggleTag(const QString& tag, const std::vector<QByteArray>& items);

// The text of a failed tag read or write of one item.
QString tagFailureReason(int err, bool unsupported);

}  // namespace brindlex
