// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/selectedpaths.h"

namespace brindlex {

// The copied list shares its data with `items` until one of them changes, which lets the
// comparisons recognise the very listing by its data pointer.
SelectedPaths SelectedPaths::everyItemOf(const QList<FileItem>& items) {
    SelectedPaths s;
    s.listing_ = items;
    s.everyItem_ = true;
    s.made_ = false;
    return s;
}

const QSet<QByteArray>& SelectedPaths::set() const {
    if (!made_) {
        QSet<QByteArray> out;
        out.reserve(listing_.size());
        for (const FileItem& i : listing_) out.insert(i.url);
        set_ = std::move(out);
        made_ = true;
    }
    return set_;
}

bool operator==(const SelectedPaths& a, const SelectedPaths& b) {
    if (a.size() != b.size()) return false;
    // The sizes are equal here, so one data pointer means one listing; otherwise the sets are
    // compared.
    if (a.everyItem_ && b.everyItem_ && a.listing_.constData() == b.listing_.constData()) return true;
    return a.set() == b.set();
}

}  // namespace brindlex
