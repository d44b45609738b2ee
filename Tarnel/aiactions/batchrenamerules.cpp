// SPDX-License-Identifier: GPL-3.0-or-later
// Batch-rename rules.
#include "aiactions/batchrenamerules.h"

#include <QHash>
#include <QSet>

#include "browser/filelister.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "platform/text.h"

namespace brindlex {

namespace {

// Takes in every string that cannot stand as one path component on its own. The empty case can
// arise when the find text is the whole base of a name without an extension.
bool unusableName(const QString& name) {
    return name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(u'\0'));
}

QByteArray lastComponent(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

}  // namespace

QList<FileItem> applyBatchRenameRules(QList<FileItem> items, const BatchRenameRules& rules) {
    int counter = 1;
    QList<int> proposed;
    for (int i = 0; i < items.size(); ++i) {
        FileItem& item = items[i];
        if (item.isDir || item.isPackage) continue;
        const QString ext = FileLister::pathExtension(item.name);
        // The extra 1 is the dot: "a.tar.gz" with extension "gz" gives 8 - 2 - 1 = 5 characters,
        // "a.tar", so the rules work on that.
        QString base = ext.isEmpty() ? item.name : item.name.left(item.name.size() - ext.size() - 1);
        if (!rules.find.isEmpty()) base.replace(rules.find, rules.replace, Qt::CaseSensitive);
        if (!rules.prefix.isEmpty()) base.prepend(rules.prefix);
        // Only files reach this step, so folders leave no gap in the numbers. The padding is a
        // minimum width: 7 gives "_007", 1000 gives "_1000".
        if (rules.addSequence) base += QString::asprintf("_%03d", counter++);
        const QString name = ext.isEmpty() ? base : base + u'.' + ext;
        // A name the rules leave unchanged counts as no suggestion, so it is neither ticked nor
        // counted among the colliding proposals below.
        item.setSuggestion(name == item.name ? std::nullopt : std::optional<QString>(name));
        item.accept = item.suggestion().has_value();
        item.setConf(QStringLiteral("high"));
        item.setReason(Lq("批量规则"));
        if (item.suggestion()) proposed.append(i);
    }
    // Names that would collide or cannot be made stay unticked.
    QHash<QString, int> proposals;
    // All proposals are counted before one is judged, so that both of two equal names are refused
    // and not just the second.
    for (int i : proposed) proposals[*items[i].suggestion()] += 1;
    for (int i : proposed) {
        FileItem& item = items[i];
        const QString& s = *item.suggestion();
        bool bad = unusableName(s) || proposals.value(s) > 1 ||
                   !platform::isValidUtf8(lastComponent(item.url).toStdString());
        // Compares with the names as listed now, folders included. A name that another row is
        // about to give up therefore still counts as taken.
        for (int j = 0; j < items.size() && !bad; ++j)
            if (j != i && items[j].name == s) bad = true;
        if (bad) {
            item.accept = false;
            item.setReason(Lq("批量规则：名称无效或重名"));
        }
    }
    return items;
}

void suggestBatchRename(BrowserState& state, const BatchRenameRules& rules) {
    PaneState* pane = state.activePane();
    if (!pane) return;
    pane->setItems(applyBatchRenameRules(pane->items(), rules));
    state.setStatus(Lq("批量规则已生成建议，检查后点应用"));
}

}  // namespace brindlex
