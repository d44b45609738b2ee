// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/standardparts.h"

#include <QWidget>

#include "fileops/widgets/tasksheets.h"
#include "fileops/widgets/taskviews.h"
#include "views/widgets/filetableview.h"
#include "windowparts/windowparts.h"

namespace brindlex {

void registerStandardParts(WindowParts& parts) {
    parts.set(WindowPart::listView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane || !ctx.state || !ctx.actions) return nullptr;
        return new FileTableView(ctx.pane, ctx.state, ctx.actions, {}, ctx.parent);
    });
    parts.set(WindowPart::taskIndicator, [](const PartContext& ctx) -> QWidget* {
        return new FileTaskIndicator(ctx.parent);
    });
    // The host presents the sheets over the window; the part itself shows nothing.
    parts.set(WindowPart::taskSheetHost, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.parent) return nullptr;
        FileTaskSheetHost::install(ctx.parent->window(), *ctx.state);
        auto* anchor = new QWidget(ctx.parent);
        anchor->setObjectName(QStringLiteral("taskSheetHost"));
        return anchor;
    });
}

}  // namespace brindlex
