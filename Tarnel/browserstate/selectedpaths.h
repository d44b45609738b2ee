// SPDX-License-Identifier: GPL-3.0-or-later
// The paths a pane has selected: a set of paths, or every item of one
// listing (select all). The latter keeps the listing and makes the set only
// when a caller asks for it, so that selecting everything in a large folder,
// and counting what is selected, hashes no path.
#pragma once

#include <algorithm>

#include <QByteArray>
#include <QList>
#include <QSet>

#include "browser/records.h"

namespace brindlex {

class SelectedPaths {
public:
    SelectedPaths() = default;
    SelectedPaths(const QSet<QByteArray>& set) : set_(set) {}  // NOLINT: a set is its own selection
    // Every item of `items`, whose paths are distinct.
    static SelectedPaths everyItemOf(const QList<FileItem>& items);

    qsizetype size() const { return everyItem_ && !made_ ? listing_.size() : set_.size(); }
    bool isEmpty() const { return size() == 0; }
    // The set of the paths; made from the listing the first time it is asked for.
    const QSet<QByteArray>& set() const;
    // Whether `test` holds for one of the paths; walks the listing rather
    // than make the set.
    template <typename Test>
    bool anyPath(Test test) const {
        if (everyItem_ && !made_)
            return std::any_of(listing_.begin(), listing_.end(), [&](const FileItem& i) { return test(i.url); });
        return std::any_of(set_.begin(), set_.end(), test);
    }
    // Whether these are every item of `items` (that very listing, not an
    // equal one).
    bool isEveryItemOf(const QList<FileItem>& items) const {
        return everyItem_ && items.constData() == listing_.constData() && items.size() == listing_.size();
    }
    // The same paths. Two selections of every item of one listing, or of
    // different sizes, are told apart without making a set.
    friend bool operator==(const SelectedPaths& a, const SelectedPaths& b);
    friend bool operator!=(const SelectedPaths& a, const SelectedPaths& b) { return !(a == b); }

private:
    QList<FileItem> listing_;  // while every item of it is selected
    bool everyItem_ = false;
    mutable bool made_ = true;  // `set_` holds the paths
    mutable QSet<QByteArray> set_;
};

}  // namespace brindlex
