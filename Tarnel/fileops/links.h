// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links beside items, and the way back from a link to its item.
// A link is named "<item's whole name> 符号链接", then "… 2", "… 3" when
// taken, and made by symlink(2), which fails when the name exists, so a
// racing writer costs a fresh name and never an item. Linux has no alias
// files: making one fails with a text that says so. Synchronous; any thread
// (makeLinks on a file task's worker).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/filetaskcontrol.h"
#include "fileops/newitems.h"
#include "fileops/records.h"

namespace brindlex {

// folder + name when lstat finds nothing there, else "name 2", "name 3", ...
// (the number always at the very end).
QByteArray uniqueLinkURL(const QByteArray& folder, const QByteArray& name);

// A symbolic link to the item whose target text is the item's absolute path,
// in `folder` (the item's own folder when none). The new link's path.
OpResult<QByteArray> createSymbolicLink(const QByteArray& item, const std::optional<QByteArray>& folder = std::nullopt,
                                        const BeforeCreateHook& beforeCreate = {});
// Always fails: there are no alias files on Linux.
OpResult<QByteArray> createAlias(const QByteArray& item, const std::optional<QByteArray>& folder = std::nullopt);
// The text of that failure, also the reason the alias command is unavailable.
QString aliasUnavailableReason();

// The existing item a symbolic link points to (one level; a relative target
// is taken from the link's folder, "." and ".." resolved), or nothing for a
// broken link or an item that is no link.
std::optional<QByteArray> linkTarget(const QByteArray& link);

// "已创建 %lld 个符号链接" or "已制作 %lld 个替身".
QString linkSummary(long long count, bool symbolic);

// Makes a link beside each item, in order, checking the cancel flag before
// each; actions of kind create (item -> link, the link's identity).
FileTaskOutcome makeLinks(const std::vector<QByteArray>& items, bool symbolic, FileTaskControl& control);

}  // namespace brindlex
