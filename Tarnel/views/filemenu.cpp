// SPDX-License-Identifier: GPL-3.0-or-later
// Context-menu entries and actions.
#include "views/filemenu.h"

#include <QFile>

#include "browser/filelister.h"
#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "ai/readiness.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "views/previewhook.h"
#include "views/windowops.h"

namespace brindlex {

// Decides which entries a file context menu has and how they read, and carries out the chosen one.
// fileMenuEntries builds the list from the clicked items and a set of facts passed in as
// functions, offered can drop the share entry, and perform runs a choice. The acting methods of
// FileMenuContext call activate first, which makes the clicked pane active and its selection equal
// to the clicked items. That order matters, since calls such as copySelection receive the window
// state and no list of files.
QString title(FileMenuAction a) {
    using A = FileMenuAction;
    switch (a) {
    case A::open: return Lq("打开");
    case A::openWith: return Lq("打开方式");
    case A::quickLook: return Lq("快速查看");
    case A::rename: return Lq("重命名");
    case A::copy: return Lq("拷贝");
    case A::cut: return Lq("剪切");
    case A::paste: return Lq("粘贴");
    case A::duplicate: return Lq("重复");
    case A::compress: return Lq("压缩");
    case A::extract: return Lq("解压");
    case A::tags: return Lq("标签");
    case A::aiName: return Lq("AI 命名建议");
    case A::aiNameDownload: return Lq("☁︎ 下载并读内容起名");
    case A::share: return Lq("分享…");
    case A::reveal: return Lq("在文件管理器中显示");
    case A::copyPath: return Lq("拷贝路径");
    case A::openInTerminal: return Lq("在终端打开");
    case A::addToFavorites: return Lq("添加到收藏");
    case A::removeFromFavorites: return Lq("从收藏移除");
    case A::trash: return Lq("移到废纸篓");
    case A::deleteImmediately: return Lq("立即删除…");
    case A::newFolder: return Lq("新建文件夹");
    case A::showInfo: return Lq("显示简介");
    case A::sort: return Lq("排序方式");
    case A::toggleHidden: return Lq("显示隐藏文件");
    case A::refresh: return Lq("刷新");
    case A::revealCurrent: return Lq("在文件管理器中打开当前文件夹");
    case A::openCurrentInTerminal: return Lq("在终端打开当前文件夹");
    case A::openInNewTab: return Lq("在新标签页打开");
    case A::newFile: return Lq("新建文件");
    case A::makeAlias: return Lq("制作替身");
    case A::makeSymlink: return Lq("创建符号链接");
    case A::revealOriginal: return Lq("显示原身");
    case A::putBack: return Lq("放回原处");
    }
    return QString();
}

// Keep in step with perform: openWith, tags, sort and newFile do nothing there and have methods of
// their own, while copyPath still copies the full path.
bool isSubmenu(FileMenuAction a) {
    using A = FileMenuAction;
    return a == A::openWith || a == A::tags || a == A::copyPath || a == A::sort || a == A::newFile;
}

QString shortcutText(FileMenuAction a) {
    using A = FileMenuAction;
    switch (a) {
    case A::copy: return QStringLiteral("Ctrl+C");
    case A::cut: return QStringLiteral("Ctrl+X");
    case A::paste: return QStringLiteral("Ctrl+V");
    case A::duplicate: return QStringLiteral("Ctrl+D");
    // The two can share a key because fileMenuEntries adds one or the other, never both.
    case A::trash:
    case A::deleteImmediately: return QStringLiteral("Delete");
    case A::newFolder: return QStringLiteral("Ctrl+Shift+N");
    case A::toggleHidden: return QStringLiteral("Ctrl+Shift+.");
    default: return QString();
    }
}

QString title(PathCopyStyle s) {
    switch (s) {
    case PathCopyStyle::full: return Lq("完整路径");
    case PathCopyStyle::tilde: return Lq("以 ~ 开头的路径");
    case PathCopyStyle::quoted: return Lq("带引号的路径");
    case PathCopyStyle::name: return Lq("文件名");
    }
    return QString();
}

QString title(NewFileKind k) {
    switch (k) {
    case NewFileKind::text: return Lq("文本文档");
    case NewFileKind::markdown: return Lq("Markdown 文档");
    case NewFileKind::rtf: return Lq("RTF 文档");
    case NewFileKind::word: return Lq("Word 文档");
    case NewFileKind::blank: return Lq("空白文件");
    }
    return QString();
}

const std::vector<std::pair<SortKey, QString>>& sortMenuOptions() {
    // Built once and kept, so it holds the plain texts; a translation looked up here would stay
    // fixed for the life of the process. SortKey::location has no entry.
    static const std::vector<std::pair<SortKey, QString>> options = {
        {SortKey::name, "名称"}, {SortKey::size, "大小"},         {SortKey::kind, "类型"},
        {SortKey::modified, "修改日期"}, {SortKey::date, "创建日期"}, {SortKey::added, "添加日期"}};
    return options;
}

bool isInsideTrash(const FileItem& item, FileActions& actions) {
    const QList<QByteArray> parts = pathKey(standardizedPath(item.url)).split('/');
    // The leading slash yields an empty part when splitting; such parts are dropped so that
    // indexes count real names only.
    QList<QByteArray> components;
    for (const QByteArray& p : parts)
        if (!p.isEmpty()) components << p;
    const auto index = actions.trashIndex(components);
    // Something must follow the component found. With index 3, a path of four components ends at
    // that component and fails, while one of five lies inside it.
    return index && *index + 1 < components.size();
}

bool isFavoriteItem(const FileItem& item) {
    // A link is judged by its target, in line with perform, which adds and removes favourites by
    // the target as well.
    const QString path = QFile::decodeName(standardizedPath(item.linkTarget().value_or(item.url)));
    return Store::shared().favorites().contains(path);
}

FileMenuFacts standardFacts(FileActions& actions) {
    // The functions returned keep this pointer, so the actions object must outlive the facts.
    FileActions* a = &actions;
    return {[](const FileItem& i) { return isFavoriteItem(i); },
            [a](const FileItem& i) { return bool(a->archiveKind(i)); },
            [a](const FileItem& i) { return isInsideTrash(i, *a); }};
}

namespace {
bool allInTrash(const QList<FileItem>& items, const FileMenuFacts& facts) {
    // An empty list needs its own answer, because the loop below would find no exception and
    // report true. A missing fact counts as not in the Trash.
    if (items.isEmpty() || !facts.isInsideTrash) return false;
    for (const FileItem& i : items)
        if (!facts.isInsideTrash(i)) return false;
    return true;
}
}  // namespace

QList<FileMenuAction> linkEntries(const QList<FileItem>& items, const FileMenuFacts& facts) {
    // Withheld only if every item is in the Trash; one item outside is enough to offer the links.
    if (allInTrash(items, facts)) return {};
    QList<FileMenuAction> out = {FileMenuAction::makeAlias, FileMenuAction::makeSymlink};
    // The original can be shown for one item at a time, and only for a link of either sort.
    if (items.size() == 1 && (items.first().isSymlink || items.first().isAlias)) out << FileMenuAction::revealOriginal;
    return out;
}

FileMenuEntries fileMenuEntries(const QList<FileItem>& items, const FileMenuFacts& facts) {
    using A = FileMenuAction;
    if (items.isEmpty()) return backgroundMenuEntries();
    const int n = int(items.size());
    const bool oneFolder = n == 1 && items.first().isDir;
    const bool anyFolder = std::any_of(items.begin(), items.end(), [](const FileItem& i) { return i.isDir; });
    FileMenuEntries e;
    auto add = [&](A a) { e << FileMenuEntry::of(a); };
    add(A::open);
    if (oneFolder) add(A::openInNewTab);
    // One folder anywhere in the selection removes this entry, whereas the new-tab and terminal
    // entries need a folder as the only item.
    if (!anyFolder) add(A::openWith);
    add(A::quickLook);
    e << FileMenuEntry::line();
    if (n == 1) add(A::rename);
    for (A a : {A::copy, A::cut, A::paste, A::duplicate}) add(a);
    for (A a : linkEntries(items, facts)) add(a);
    e << FileMenuEntry::line();
    add(A::compress);
    // Offered only when every item is an archive and none is a folder. Without an isArchive fact
    // the entry is left out.
    if (facts.isArchive && std::all_of(items.begin(), items.end(), [&](const FileItem& i) {
            return !i.isDir && facts.isArchive(i);
        }))
        add(A::extract);
    add(A::tags);
    // The two naming entries exclude each other. A single online item gets the downloading one;
    // otherwise one plain file among folders and packages is enough, since perform filters out the
    // rest.
    if (n == 1 && items.first().isOnline) add(A::aiNameDownload);
    else if (std::any_of(items.begin(), items.end(), [](const FileItem& i) { return !i.isDir && !i.isPackage; }))
        add(A::aiName);
    e << FileMenuEntry::line();
    for (A a : {A::share, A::reveal, A::copyPath}) add(a);
    if (oneFolder) {
        e << FileMenuEntry::line();
        add(A::openInTerminal);
        // A missing isFavorite fact reads as not a favourite, so adding is offered.
        add(facts.isFavorite && facts.isFavorite(items.first()) ? A::removeFromFavorites : A::addToFavorites);
    }
    e << FileMenuEntry::line();
    // What is in the Trash already is deleted for good, never trashed again.
    if (allInTrash(items, facts)) {
        // Reached only with every item in the Trash; a mixed selection gets the ordinary trash
        // entry below.
        add(A::deleteImmediately);
        // Prepended in reverse, the line before the entry, so the finished menu starts with
        // putBack, then the line, then open.
        e.prepend(FileMenuEntry::line());
        e.prepend(FileMenuEntry::of(A::putBack));
    } else {
        add(A::trash);
    }
    return e;
}

const FileMenuEntries& backgroundMenuEntries() {
    using A = FileMenuAction;
    static const FileMenuEntries e = {
        FileMenuEntry::of(A::newFolder), FileMenuEntry::of(A::newFile),   FileMenuEntry::of(A::paste),
        FileMenuEntry::line(),           FileMenuEntry::of(A::showInfo),  FileMenuEntry::of(A::sort),
        FileMenuEntry::of(A::toggleHidden), FileMenuEntry::line(),        FileMenuEntry::of(A::refresh),
        FileMenuEntry::line(),           FileMenuEntry::of(A::revealCurrent), FileMenuEntry::of(A::openCurrentInTerminal)};
    return e;
}

const FileMenuEntries& searchBackgroundEntries() {
    // Leaves out the entries that act on a current folder, such as newFolder, paste and
    // revealCurrent.
    static const FileMenuEntries e = {FileMenuEntry::of(FileMenuAction::toggleHidden), FileMenuEntry::line(),
                                      FileMenuEntry::of(FileMenuAction::refresh)};
    return e;
}

// Gives 1 when all items carry the tag, 0 when none does and -1 for a mixture: two of three gives
// -1.
int tagState(const QString& tag, const QList<FileItem>& items) {
    int with = 0;
    for (const FileItem& i : items)
        if (i.tags.contains(tag)) ++with;
    // Tested first so that an empty list gives 0; the comparison below would find 0 equal to 0 and
    // report 1.
    if (with == 0) return 0;
    return with == items.size() ? 1 : -1;
}

OpenWithList openWithApplications(const QList<FileItem>& items, FileActions& actions) {
    OpenWithList out;
    if (items.isEmpty()) return out;
    const FileItem& first = items.first();
    // The first file's applications are the starting point, and the loop only takes away those
    // that another file type lacks, so the result keeps this list's order.
    out.apps = actions.applicationsToOpen(first.url);
    const QString firstExt = FileLister::pathExtension(first.name).toLower();
    // Applications are asked for once per extension, ignoring case: for a.txt, b.TXT and c.md only
    // the first and the last cause a query.
    QSet<QString> seenExt = {firstExt};
    for (int i = 1; i < items.size(); ++i) {
        const QString ext = FileLister::pathExtension(items[i].name).toLower();
        if (seenExt.contains(ext)) continue;
        seenExt.insert(ext);
        QSet<QString> ids;
        for (const AppEntry& a : actions.applicationsToOpen(items[i].url)) ids.insert(a.id);
        out.apps.erase(std::remove_if(out.apps.begin(), out.apps.end(),
                                      [&](const AppEntry& a) { return !ids.contains(a.id); }),
                       out.apps.end());
    }
    // The default comes from the first file alone. It goes to the front only if it survived the
    // narrowing above; otherwise defaultApp is not set.
    if (auto def = actions.defaultApplication(first.url)) {
        auto it = std::find_if(out.apps.begin(), out.apps.end(), [&](const AppEntry& a) { return a.id == *def; });
        if (it != out.apps.end()) {
            // Copied before the erase, which invalidates the iterator.
            AppEntry app = *it;
            out.apps.erase(it);
            out.apps.prepend(app);
            out.defaultApp = *def;
        }
    }
    return out;
}

QString openWithTitle(const AppEntry& app, bool isDefault) {
    return isDefault ? Lq("%@（默认）", app.name) : app.name;
}

// ---- actions -------------------------------------------------------------------

QString FileMenuContext::unavailableReason(FileMenuAction action) const {
    using A = FileMenuAction;
    // An empty text means that nothing is known to stand in the way. Only preview and AI naming
    // are checked here, so it does not tell whether an entry suits the items.
    switch (action) {
    case A::quickLook: return PreviewHook::shared().isAvailable() ? QString() : PreviewHook::unavailableReason();
    case A::aiName:
    case A::aiNameDownload: return organize ? QString() : contentNamingUnavailableReason();
    default: return {};
    }
}

FileMenuEntries FileMenuContext::offered(FileMenuEntries entries) const {
    // Separators are kept whatever their action field holds, so removing share never takes a line
    // with it.
    if (!share) entries.removeIf([](const FileMenuEntry& e) { return !e.separator && e.action == FileMenuAction::share; });
    return entries;
}

QList<QByteArray> FileMenuContext::urls() const {
    QList<QByteArray> out;
    for (const FileItem& i : items) out << i.url;
    return out;
}

void FileMenuContext::activate() const {
    if (!state || !pane) return;
    // The pane may sit in a slot that is not active, for instance after a right click in the other
    // column; window-wide actions would otherwise work on the wrong pane.
    const int slot = state->slotIndex(pane);
    if (state->activeIndex() != slot) state->setActiveIndex(slot);
    // A menu on the background has no items. The pane still becomes active, but its selection is
    // left as it was.
    if (items.isEmpty()) return;
    const QList<QByteArray> u = urls();
    const QSet<QByteArray> set(u.begin(), u.end());
    // Compared as sets, so a different order of the same files does not count as a change and the
    // selection is not set again.
    if (pane->selection() != set) pane->setSelection(set);
}

void FileMenuContext::perform(FileMenuAction action) const {
    using A = FileMenuAction;
    activate();
    if (!state || !pane) return;
    const FileItem* first = items.isEmpty() ? nullptr : &items.first();
    // Folder navigation, the terminal, new tabs and favourites use a link's target, while renaming
    // and opening a file use the item's own path. Without items this is empty, so those cases
    // check first.
    const QByteArray target = first ? first->linkTarget().value_or(first->url) : QByteArray();
    FileActions* fa = actions;
    switch (action) {
    case A::open:
        // A single folder opens in this pane and enters its history. Several items go through
        // openSelectedItems, which is given no list and so depends on the selection made by
        // activate.
        if (items.size() == 1) {
            if (first->isDir) pane->navigate(target, NavigateOptions{.pushHistory = true, .restoreMemory = true});
            else if (fa) fa->open(first->url);
        } else if (fa) {
            openSelectedItems(*state, *fa);
        }
        break;
    case A::quickLook: PreviewHook::shared().toggle(urls(), table); break;
    case A::rename:
        if (first) {
            // The shown name: one that is not valid UTF-8, left as it is,
            // then compares equal and renames nothing.
            state->setRenameText(first->name);
            // Set after the text, so that an editor opened in response finds the name already
            // there.
            state->setEditingRename(first->url);
        }
        break;
    case A::copy: if (fa) fa->copySelection(*state); break;
    case A::cut: if (fa) fa->cutSelection(*state); break;
    case A::paste: if (fa) fa->paste(*state); break;
    case A::duplicate: if (fa) fa->duplicateSelection(*state); break;
    case A::compress: if (fa) fa->compress(*state, urls()); break;
    case A::extract:
        // Checks each item again, so folders and files that are no archives are passed over even
        // if the action is performed without the menu's own test.
        if (fa)
            for (const FileItem& i : items)
                if (!i.isDir && fa->archiveKind(i)) fa->extract(*state, i.url);
        break;
    case A::aiName: {
        // The entry appears as soon as one plain file is among the items, so folders and packages
        // have to be left out here.
        QList<QByteArray> files;
        for (const FileItem& i : items)
            if (!i.isDir && !i.isPackage) files << i.url;
        if (organize) organize(files, false);
        break;
    }
    case A::aiNameDownload:
        if (first) {
            // Set before the work starts, so that it cannot overwrite a status that organize
            // itself sets.
            state->setStatus(Lq("☁︎ 正在下载在线文件…"));
            if (organize) organize({first->url}, true);
        }
        break;
    case A::share: if (share) share(urls()); break;
    case A::reveal: if (fa && !items.isEmpty()) fa->reveal(urls()); break;
    case A::copyPath: if (fa) fa->copyPaths(*state, PathCopyStyle::full); break;
    case A::openInTerminal: if (fa && first) fa->openInTerminal(target); break;
    case A::addToFavorites: if (first) Store::shared().addFavorite(target); break;
    case A::removeFromFavorites: if (first) Store::shared().removeFavorite(target); break;
    case A::trash:
    case A::deleteImmediately:
        // Both actions make the same call, so the choice between them is not passed on. It takes
        // the pane's selection, which activate has made equal to the items; without items, it is
        // whatever was selected before.
        if (fa) {
            const QSet<QByteArray> sel = pane->selection();
            fa->moveToTrash(*state, QList<QByteArray>(sel.begin(), sel.end()));
        }
        break;
    case A::newFolder: if (fa) fa->newFolder(*state); break;
    case A::showInfo: showRightPane(*state, RightPaneMode::info); break;
    case A::toggleHidden: setShowHiddenFiles(*state, !state->showHidden()); break;
    case A::refresh: pane->load(true); break;
    case A::revealCurrent: if (fa) fa->openFolder(pane->current()); break;
    case A::openCurrentInTerminal: if (fa) fa->openInTerminal(pane->current()); break;
    case A::openInNewTab:
        // Tests the folder flag here as well, so the action does nothing for a file.
        if (first && first->isDir) newTab(*state, target, state->slotIndex(pane));
        break;
    case A::makeAlias: if (fa) fa->createLinks(*state, urls(), false); break;
    case A::makeSymlink: if (fa) fa->createLinks(*state, urls(), true); break;
    case A::revealOriginal: if (fa && first) fa->revealOriginal(*state, *first); break;
    case A::putBack: if (fa) fa->putBack(*state, urls()); break;
    // Submenu parents with nothing to run themselves; openItemsWith, toggleTag, sortBy and newFile
    // do the work of their choices.
    case A::openWith:
    case A::tags:
    case A::sort:
    case A::newFile: break;
    }
}

void FileMenuContext::openItemsWith(const QString& appId) const {
    activate();
    if (actions) actions->openWith(urls(), appId);
}

void FileMenuContext::chooseApplicationAndOpen() const {
    activate();
    if (actions) actions->chooseApplicationAndOpen(urls());
}

void FileMenuContext::toggleTag(const QString& tag) const {
    activate();
    if (!actions || !state) return;
    QList<QByteArray> paths;
    // Fixed before the loop, as it decides which files are passed. With the tag on two of three
    // items only the third goes to setTags; with it on all three, all of them go, so the files
    // passed are alike in having or lacking it.
    const bool all = tagState(tag, items) == 1;
    for (const FileItem& i : items)
        if (all || !i.tags.contains(tag)) paths << i.url;
    actions->setTags(*state, tag, paths);
}

void FileMenuContext::copyPaths(PathCopyStyle style) const {
    // Needed because copyPaths is given a style but no files, so the clicked items must be the
    // selection first.
    activate();
    if (actions && state) actions->copyPaths(*state, style);
}

void FileMenuContext::newFile(NewFileKind kind) const {
    // No folder is passed to newFile, so the clicked pane has to be the active one before the
    // call.
    activate();
    if (actions && state) actions->newFile(*state, kind);
}

void FileMenuContext::sortBy(SortKey key) const {
    activate();
    // Sorts the pane directly, so unlike the methods above it needs neither the actions nor the
    // window state.
    if (pane) pane->sort(key);
}

}  // namespace brindlex
