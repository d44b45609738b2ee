// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/batch.h"

#include <set>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/primitives.h"

namespace brindlex::FileOps {

namespace {

FileFailure retryableFailure(const QByteArray& item, QString reason) {
    return FileFailure{item, std::move(reason), std::nullopt, true};
}

QString goneText() { return Lq("原文件已不在（可能已移动或删除）"); }

}  // namespace

bool isOneComponent(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

FileTaskOutcome trashItems(const std::vector<QByteArray>& items, FileTaskControl& control) {
    FileTaskOutcome out;
    control.setItemsTotal(static_cast<std::int64_t>(items.size()));
    for (const QByteArray& item : items) {
        if (control.isCancelled()) {
            out.cancelled = true;
            break;
        }
        control.setCurrentName(item);
        if (!itemExists(item)) {
            out.failures.push_back(retryableFailure(item, goneText()));
        } else if (OpResult<QByteArray> r = trashItem(item); r.ok()) {
            out.actions.push_back(FileAction::make(UndoKind::trash, item, r.value, fileIdentityOf(r.value)));
            out.completed.push_back(r.value);
            out.completedSources.push_back(item);
        } else {
            out.failures.push_back(retryableFailure(item, errorMessage(*r.error)));
        }
        control.itemFinished(control.finishItem());
    }
    return out;
}

FileTaskOutcome renameItems(const std::vector<std::pair<QByteArray, QByteArray>>& renames, FileTaskControl& control) {
    FileTaskOutcome out;
    control.setItemsTotal(static_cast<std::int64_t>(renames.size()));
    std::set<QByteArray> taken;
    for (const auto& [item, name] : renames) {
        if (control.isCancelled()) {
            out.cancelled = true;
            break;
        }
        const QByteArray folder = parentPath(item);
        if (!isOneComponent(name)) {
            out.failures.push_back(
                FileFailure{item, Lq("名字不合法：%@", QFile::decodeName(name)), std::nullopt, false});
        } else if (!itemExists(item)) {
            out.failures.push_back(retryableFailure(item, goneText()));
        } else if (name != lastComponent(item)) {
            const QByteArray free = uniqueURL(folder, name, taken);
            const QByteArray target = childPath(folder, free);
            if (OpStatus e = renameExclusive(item, target)) {
                out.failures.push_back(retryableFailure(item, errorMessage(*e)));
            } else {
                out.actions.push_back(FileAction::make(UndoKind::rename, item, target));
                out.completed.push_back(target);
                out.completedSources.push_back(item);
                taken.insert(free);
            }
        }
        control.itemFinished(control.finishItem());
    }
    return out;
}

}  // namespace brindlex::FileOps
