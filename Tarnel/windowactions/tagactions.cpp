// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/tagactions.h"

#include <QPointer>

#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tagtoggle.h"
#include "windowactions/itemsupport.h"

namespace brindlex::ItemActions {

namespace {

// Toggles one tag on a list of items as a file task and brings the result back to the window.
// setTags starts the task around toggleTag, and its completion hands the TagToggleResult to
// finishTags, which re-lists the panes, records undo and then reports failures. The window is held
// weakly in between, so none of this happens once it is gone.
void finishTags(BrowserState& window, const TagToggleResult& result) {
    window.reloadPanes();
    if (auto compact = compactActions(result.actions, UndoKind::tags))
        if (!window.recordUndo(Lq("设置标签"), *compact)) window.setStatus(Lq("已完成，但撤销记录未能保存"));
    if (result.failures.empty()) return;
    const QString text = Lq("有 %lld 项的标签没设置成功", static_cast<long long>(result.failures.size()));
    // Set after the undo step, so when the record could not be saved and items failed too, the
    // failure text is the later status.
    window.setStatus(text);
    reportFailures(window, text, result.failures);
}

}  // namespace

void setTags(BrowserState& window, const QString& tag, const QList<QByteArray>& items) {
    if (items.isEmpty()) return;
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<TagToggleResult>(
        Lq("正在设置标签"),
        [tag, list = std::vector<QByteArray>(items.begin(), items.end())](FileTaskControl&) {
            return toggleTag(tag, list);
        },
        [weak](TagToggleResult result) {
            if (weak) finishTags(*weak, result);
        });
}

}  // namespace brindlex::ItemActions
