// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/windowactionsetup.h"

#include <QInputDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "aiactions/filing.h"
#include "common/loctext.h"
#include "fileops/widgets/trashdialogs.h"
#include "windowactions/appfileactions.h"

namespace brindlex {

// Builds the file actions over the given state, fills in the callbacks that need a widget or the
// filing work, and hands ownership to the caller. The dialog callbacks hold the window through a
// QPointer, which turns null when the window is destroyed, so a late call passes a null parent
// instead of a dangling one.
std::unique_ptr<AppFileActions> makeWindowFileActions(BrowserState& state, QWidget* window) {
    auto actions = std::make_unique<AppFileActions>(state);
    QPointer<QWidget> parent = window;
    actions->trash().confirmEmpty = [parent](long long count) {
        return presentEmptyTrashConfirmation(count, parent.data());
    };
    actions->trash().confirmDeleteImmediately = [parent](long long count) {
        return presentDeleteImmediatelyConfirmation(count, parent.data());
    };
    actions->trash().alertUnknownOrigins = [parent](const std::vector<QByteArray>& items) {
        return presentUnknownOriginsAlert(items, parent.data());
    };
    actions->renaming().filing = [](BrowserState& w, const FilingRequest& r) { performFiling(w, r); };
    actions->chooseApplication = [parent](const QList<AppEntry>& apps,
                                          const QList<QByteArray>& paths) -> std::optional<QString> {
        // With nothing to choose from, no dialog opens and the answer is the same as for a
        // cancelled one.
        if (apps.isEmpty()) return std::nullopt;
        QStringList names;
        for (const AppEntry& a : apps) names << a.name;
        bool ok = false;
        const QString title = paths.size() == 1 ? Lq("打开方式") : Lq("打开 %lld 项的方式", static_cast<long long>(paths.size()));
        const QString chosen =
            QInputDialog::getItem(parent.data(), title, Lq("选择用来打开的应用程序："), names, 0, false, &ok);
        if (!ok) return std::nullopt;
        // The dialog returns only text. Since names was filled in step with apps, the position of
        // the text is also the position of its entry.
        const auto index = names.indexOf(chosen);
        if (index < 0) return std::nullopt;
        return apps[index].id;
    };
    return actions;
}

}  // namespace brindlex
