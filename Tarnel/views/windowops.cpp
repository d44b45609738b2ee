// SPDX-License-Identifier: GPL-3.0-or-later
// Window operations of the file views.
#include "views/windowops.h"

#include <algorithm>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "navigation/tabs.h"
#include "platform/defaults.h"

namespace brindlex {

// Turns requests from the file views into calls on the window state, its active pane and the file
// actions. Opening splits on the number of selected items and on whether each is a folder; the
// suggestion setters share one helper that edits a single item of the active pane. With no active
// pane, opening and editing do nothing.
void openSelectedItems(BrowserState& state, FileActions& actions) {
    PaneState* pane = state.activePane();
    if (!pane) return;
    const QList<FileItem> items = pane->selectedItems();
    if (items.isEmpty()) return;
    if (items.size() == 1) {
        const FileItem& one = items.first();
        // A single folder is entered in this pane and leaves a history entry. A link without a
        // target falls back to its own url.
        if (one.isDir) pane->navigate(one.linkTarget().value_or(one.url), NavigateOptions{.pushHistory = true, .restoreMemory = true});
        else openFileItem(state, actions, one);
        return;
    }
    for (const FileItem& item : items) {
        if (item.isDir) actions.open(item.linkTarget().value_or(item.url));
        else openFileItem(state, actions, item);
    }
}

void openFileItem(BrowserState& state, FileActions& actions, const FileItem& item) {
    if (item.isBrokenLink) {
        state.setStatus(Lq("无法打开「%@」：链接的目标已不存在", item.name));
        return;
    }
    actions.open(item.url);
}

void newTab(BrowserState& state, const QByteArray& folder, std::optional<int> slot) {
    tabs::newTab(state, folder, slot);
}

namespace {
// Edits a copy of the pane's items and gives the whole list back through setItems, so the pane
// learns of the change. Only the first match is edited, and the return must follow the move
// because the loop is still walking that list.
template <class F>
void editItem(BrowserState& state, const QByteArray& path, F&& edit) {
    PaneState* pane = state.activePane();
    if (!pane) return;
    QList<FileItem> items = pane->items();
    for (FileItem& item : items)
        if (item.url == path) {
            edit(item);
            pane->setItems(std::move(items));
            return;
        }
}
}  // namespace

void setSuggestion(BrowserState& state, const QByteArray& path, const QString& suggestion) {
    editItem(state, path, [&](FileItem& item) { item.setSuggestion(suggestion); });
}

void setAccept(BrowserState& state, const QByteArray& path, bool accept) {
    editItem(state, path, [&](FileItem& item) { item.accept = accept; });
}

void setShowHiddenFiles(BrowserState& state, bool show) {
    // The flag changes before the reload, so the new listings are made under the new choice.
    state.setShowHidden(show);
    platform::Defaults::standard().setBool("showHiddenFiles", show);
    state.reloadPanes();
}

void showRightPane(BrowserState& state, RightPaneMode mode) {
    // The mode goes first, so the pane is already in it when it becomes visible.
    state.viewPrefs().setRightPaneMode(mode);
    state.viewPrefs().setRightPaneVisible(true);
}

}  // namespace brindlex
