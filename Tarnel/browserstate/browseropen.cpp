// SPDX-License-Identifier: GPL-3.0-or-later
// Window operations that turn a request into pane movement or an outside
// action: typed paths, reveal requests, opening the selection, organising
// the shown folder, and the icon cache.
#include <QPointer>

#include "ai/readability.h"
#include "browser/iconkeys.h"
#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingpool.h"
#include "browserstate/panestate.h"

namespace brindlex {

// Turns requests into calls on a pane, the active one unless goTo is given another. A resolved
// path reloads, navigates or selects, and goTo returns false when there is nothing to go to; a
// reveal selects in place when it can and navigates otherwise. Opening sends files to the window's
// openFile and a lone folder into the pane. Organising passes the shown files to the organize
// hook, and icons come from a table that makeIcon fills on a miss.
bool BrowserState::goTo(const PathResolution& r, PaneState* pane) {
    PaneState* p = pane ? pane : activePane();
    switch (r.kind) {
    case PathResolution::Kind::folder:
        if (standardizedFolder(r.folder) == standardizedFolder(p->current()))
            p->load(true);
        else
            p->navigate(r.folder, {.pushHistory = true});
        return true;
    case PathResolution::Kind::file: {
        // When both spellings name the same folder, the pane keeps the one it already shows.
        const QByteArray target =
            standardizedFolder(p->current()) == standardizedFolder(r.folder) ? p->current() : r.folder;
        p->navigateSelecting(target, {r.file});
        return true;
    }
    case PathResolution::Kind::notFound:
    case PathResolution::Kind::empty:
        break;
    }
    return false;
}

void BrowserState::reveal(const QList<QByteArray>& files, const QByteArray& folder) {
    PaneState* p = activePane();
    if (p->search().scope() != SearchScope::folder) p->search().endResultsSearch();
    QSet<QByteArray> keys;
    for (const QByteArray& f : files) keys.insert(pathKey(standardizedFolder(f)));
    QSet<QByteArray> found;
    for (const FileItem& item : p->items())
        if (keys.contains(pathKey(item.url))) found.insert(item.url);
    // Selecting in place needs the folder shown, its load finished and every requested key listed.
    // Repeated files collapse in the set first, so the counts compare; with two keys asked and one
    // found, the pane navigates instead.
    if (pathKey(standardizedFolder(folder)) == pathKey(p->current()) && p->phase().kind == LoadPhase::Kind::loaded &&
        found.size() == keys.size()) {
        p->setSelection(found);
    } else {
        p->navigateSelecting(folder, files);
    }
    if (focusPaneTable) focusPaneTable(p, false);
}

void BrowserState::openSelectedItems() {
    PaneState* p = activePane();
    const QList<FileItem> items = p->selectedItems();
    if (items.isEmpty()) return;
    const auto open = [this](const QByteArray& path) {
        if (window_->openFile) window_->openFile(path);
    };
    if (items.size() == 1) {
        const FileItem& item = items.front();
        if (!item.isDir)
            open(item.url);
        else
            p->navigate(item.linkTarget().value_or(item.url), {.pushHistory = true});
        return;
    }
    // With several items selected, folders go to openFile too, and the pane stays where it is.
    for (const FileItem& item : items) open(item.isDir ? item.linkTarget().value_or(item.url) : item.url);
}

void BrowserState::organizeShownFolder(std::function<void()> done) {
    QList<QByteArray> urls;
    for (const FileItem& item : activePane()->items()) {
        if (item.isDir || item.isPackage) continue;
        if (isIgnoredFile(std::filesystem::path(item.url.toStdString()))) continue;
        urls.append(item.url);
    }
    // Calling an empty std::function throws, so a missing callback becomes one that does nothing.
    if (!done) done = [] {};
    if (organize)
        organize(*this, urls, false, std::move(done));
    else
        done();
}

std::function<void()> BrowserState::organizeAfterLoad(PaneState* pane, std::function<void(std::function<void()>)> action) {
    QPointer<BrowserState> self(this);
    QPointer<PaneState> target(pane);
    return [self, target, action] {
        // Tested when the load ends, not when the callback is made: the pane may be gone by then,
        // or no longer the active one that organizeShownFolder reads.
        if (!self || !target || self->paneSlots().isEmpty() || self->activePane() != target.data()) return;
        postToMain([self, action] {
            if (!self) return;
            if (action)
                action([] {});
            else
                self->organizeShownFolder();
        });
    };
}

QVariant BrowserState::icon(const QByteArray& url, bool isFolder, bool isPackage, bool isLink) {
    const bool pathIcon = isFolder && !isLink && !isPackage &&
                          needsPathIcon(url, window_->homeFolder ? window_->homeFolder() : QByteArray(), volumes_);
    const QString key = iconCacheKey(url, isFolder, isPackage, isLink, pathIcon);
    auto it = iconCache.constFind(key);
    if (it != iconCache.cend()) return *it;
    // An invalid result is stored as well, so a key without an icon is not asked for again while
    // its entry stays.
    const QVariant made = window_->makeIcon ? window_->makeIcon(key, url, isFolder) : QVariant();
    // The limit is compared with the whole table, but only the "path:" entries are dropped, all
    // together. The new icon is inserted afterwards and so survives.
    if (key.startsWith(QLatin1String("path:")) && iconCache.size() >= iconCachePruneAt) {
        for (auto i = iconCache.begin(); i != iconCache.end();)
            i = i.key().startsWith(QLatin1String("path:")) ? iconCache.erase(i) : std::next(i);
    }
    iconCache.insert(key, made);
    return made;
}

}  // namespace brindlex
