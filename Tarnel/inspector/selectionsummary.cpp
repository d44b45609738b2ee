// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/selectionsummary.h"

#include <algorithm>

#include <QCollator>
#include <QHash>

#include "browserstate/listingorder.h"
#include "common/loctext.h"

namespace brindlex {

// Counts the kinds and sorts the items into plain bytes and folders in one pass, then orders the
// kinds. The hash holds positions in out.kinds, so the sorting must wait until the pass is over.
SelectionSummary summarizeSelection(const QList<FileItem>& items) {
    SelectionSummary out;
    QHash<QString, qsizetype> at;
    for (const FileItem& item : items) {
        const QString name = !item.kind.isEmpty() ? item.kind.get() : item.isDir ? Lq("文件夹") : Lq("文件");
        auto it = at.constFind(name);
        if (it == at.constEnd()) {
            at.insert(name, out.kinds.size());
            out.kinds.append({name, 1});
        } else {
            ++out.kinds[*it].count;
        }
        // A linked folder or package is counted among the kinds but adds neither bytes nor a
        // folder to measure.
        if (!item.isDir && !item.isPackage) out.fileBytes += item.size;
        else if (!item.isSymlink && !item.isAlias) out.folders.append(item);
    }
    const QCollator collator = makeNameCollator();
    // Stable, so names the collator finds equal keep their first-seen order.
    std::stable_sort(out.kinds.begin(), out.kinds.end(), [&](const SelectionKind& a, const SelectionKind& b) {
        if (a.count != b.count) return a.count > b.count;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

}  // namespace brindlex
