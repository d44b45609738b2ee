// SPDX-License-Identifier: GPL-3.0-or-later
// The search views as the window's parts.
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "index/contentindex.h"
#include "index/widgets/contentindexoffview.h"
#include "search/widgets/searchviews.h"
#include "windowparts/windowparts.h"

namespace brindlex {

// Stores one factory for each search part, which the window runs later with a context. A factory
// answers null when the context lacks the state or pane its widget is built on, so callers must
// expect no widget.
void registerSearchParts(WindowParts& parts) {
    parts.set(WindowPart::searchField, [](const PartContext& ctx) -> QWidget* {
        return ctx.state ? new PaneSearchField(*ctx.state, ctx.parent) : nullptr;
    });
    parts.set(WindowPart::searchBar, [](const PartContext& ctx) -> QWidget* {
        return ctx.state ? new PaneSearchBar(*ctx.state, ctx.parent) : nullptr;
    });
    parts.set(WindowPart::searchResults, [&parts](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane) return nullptr;
        // The results are listed by the pane's own file table.
        PartContext tableCtx = ctx;
        // Asking the registry for the list view means the factory set for that part at the time of
        // the call is used; parts is held by reference and must outlive this lambda.
        QWidget* table = parts.make(WindowPart::listView, tableCtx);
        // The stack becomes the parent of both the table and the off view.
        auto* area = new SearchResultsArea(*ctx.pane, table, new ContentIndexOffView(), ctx.parent);
        area->setFocusProxy(table);
        return area;
    });
    parts.set(WindowPart::searchStatus, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane) return nullptr;
        ContentIndex* index = ctx.pane->search().contentIndex();
        return new SearchStatusStrip(*ctx.pane, index, ctx.parent);
    });
}

}  // namespace brindlex
