// SPDX-License-Identifier: GPL-3.0-or-later
// The one order of listed items: folders first (except for the date keys),
// names in the order a person expects ("file2" before "file10", letter case
// ignored), then the sort key; Location sorts by the folder that column
// shows (a Trash item's origin), collated, then by its bytes, then by name.
// `listingOrder` compares two items directly;
// `sortListing` sorts many, computing each item's collation key once into
// one block of bytes (platform/collation.h).
#pragma once

#include <QCollator>
#include <QList>

#include "browser/records.h"
#include "platform/collation.h"

namespace brindlex {

// The collator of name and kind order: the user's locale (a neutral one when
// the process runs in the C locale), numeric mode, case-insensitive. Make one
// per thread; a collator is not shared across threads.
QCollator makeNameCollator();
// The same order's settings, for keys made without a QCollator (sortListing).
platform::CollationSettings nameCollationSettings();

// True when a goes before b under the key and direction.
bool listingOrder(const FileItem& a, const FileItem& b, SortKey key, bool ascending);

// Sorts in place, in the order of listingOrder. Collation keys are computed
// once per item, in parallel for long lists. Safe on any thread.
void sortListing(QList<FileItem>& items, SortKey key, bool ascending);

}  // namespace brindlex
