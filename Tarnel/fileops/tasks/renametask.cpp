// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/renametask.h"

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "fileops/undorecorder.h"

namespace brindlex {

void renameTask(const TaskHostPtr& host, const QByteArray& item, const QString& name, bool quiet) {
    const QByteArray newName = QFile::encodeName(name);
    FileTaskCenter::shared().run<FileOps::RenameResult>(
        Lq("正在重命名"), [item, newName](FileTaskControl&) { return FileOps::renameItem(item, newName); },
        [host, item, name, quiet](FileOps::RenameResult r) {
            if (!r.ok()) {
                const RenameFailure& f = *r.failure;
                if (quiet)
                    host->setStatus(f.kind == RenameFailure::Kind::exists ? Lq("已存在同名") : Lq("重命名失败"));
                else if (f.kind == RenameFailure::Kind::missing)
                    host->setStatus(Lq("原文件已不在（可能已移动/改名），请刷新"));
                else if (f.kind == RenameFailure::Kind::exists)
                    host->setStatus(Lq("已存在同名文件：%@", name));
                else
                    host->setStatus(Lq("重命名失败：%@", f.message));
                return;
            }
            const bool saved = recordUndo(*host, LqKey("重命名"), UndoKind::rename, {{item, r.url}});
            host->reloadPanes();
            host->select(parentPath(r.url), {r.url});
            if (!saved)
                host->setStatus(undoNotSavedText());
            else if (!quiet)
                host->setStatus(Lq("已重命名为 %@", name));
        });
}

}  // namespace brindlex
