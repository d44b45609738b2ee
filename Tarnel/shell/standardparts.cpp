// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/standardparts.h"

#include "views/widgets/filetableview.h"
#include "windowparts/windowparts.h"

namespace brindlex {

void registerStandardParts(WindowParts& parts) {
    parts.set(WindowPart::listView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane || !ctx.state || !ctx.actions) return nullptr;
        return new FileTableView(ctx.pane, ctx.state, ctx.actions, {}, ctx.parent);
    });
}

}  // namespace brindlex
