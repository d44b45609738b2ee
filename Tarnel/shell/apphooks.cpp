// SPDX-License-Identifier: GPL-3.0-or-later
// Reveal intents and the handling of open requests.
#include "shell/apphooks.h"

#include <sys/stat.h>

#include "browserstate/browserstate.h"
#include "browserstate/viewprefsmodel.h"
#include "browserstate/panestate.h"
#include "navigation/tabs.h"
#include "shell/shelltasks.h"

namespace brindlex {

namespace {

// Turns the paths of an open or reveal request into navigation in the active browser window. Paths
// are looked up on disk first, which gives a single intent in open mode and one per kind and
// folder in the other modes; handleOpen then gives each intent a pane. A request that has to wait
// is kept as raw paths and a mode, so its replay looks at the disk again. The process-wide
// ShellTasks pointer kept here takes no part in that.
QByteArray parentOf(const QByteArray& path) {
    int slash = path.lastIndexOf('/');
    if (slash <= 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

// /private/var, /private/tmp and /private/etc compare as /var, /tmp, /etc.
QByteArray folded(const QByteArray& path) {
    for (const char* top : {"/private/var", "/private/tmp", "/private/etc"}) {
        QByteArray t(top);
        // "/private" is eight characters, so "/private/tmp/a" becomes "/tmp/a". The added slash
        // keeps "/private/variable" from matching "/private/var".
        if (path == t || path.startsWith(t + '/')) return path.mid(8);
    }
    return path;
}

ShellTasks* gTasks = nullptr;

}  // namespace

ShellTasks& shellTasks() {
    static ShellTasks none;
    // The empty fallback lets callers use the reference before setShellTasks runs or after it is
    // given null.
    return gTasks ? *gTasks : none;
}

// Keeps the bare pointer without owning it, so the object must stay alive until another pointer or
// null is set.
void setShellTasks(ShellTasks* tasks) { gTasks = tasks; }

RevealIntent RevealIntent::of(const QList<QByteArray>& paths) {
    QList<QByteArray> folders, files;
    for (QByteArray p : paths) {
        while (p.size() > 1 && p.endsWith('/')) p.chop(1);
        struct stat st {};
        if (p.isEmpty() || ::stat(p.constData(), &st) != 0) continue;  // follows a final link
        (S_ISDIR(st.st_mode) ? folders : files).append(p);
    }
    RevealIntent intent;
    if (files.isEmpty()) {
        if (folders.isEmpty()) return intent;
        intent.kind = Kind::enter;
        intent.folder = folders.first();
        return intent;
    }
    intent.kind = Kind::locate;
    intent.folder = parentOf(files.first());
    // Only the comparison uses the folded form; with "/var/a" and "/private/var/b" both files are
    // kept and the folder stays "/var".
    const QByteArray key = folded(intent.folder);
    for (const QByteArray& f : files)
        if (folded(parentOf(f)) == key) intent.files.append(f);
    return intent;
}

QList<RevealIntent> RevealIntent::ofItems(const QList<QByteArray>& paths, bool enterFolders) {
    QList<RevealIntent> out;
    // The returned reference points into `out` and may dangle after the next append, so callers
    // use it at once.
    auto intentFor = [&](Kind kind, const QByteArray& folder) -> RevealIntent& {
        for (RevealIntent& i : out)
            if (i.kind == kind && folded(i.folder) == folded(folder)) return i;
        out.append(RevealIntent{kind, folder, {}});
        return out.last();
    };
    for (QByteArray p : paths) {
        while (p.size() > 1 && p.endsWith('/')) p.chop(1);
        if (p.isEmpty() || p[0] != '/') continue;
        struct stat st {};
        if (::stat(p.constData(), &st) == 0) {  // follows a final link
            // The root has no parent to be selected in, so it is entered even when enterFolders is
            // false.
            if (enterFolders && S_ISDIR(st.st_mode)) intentFor(Kind::enter, p);
            else if (p != "/") intentFor(Kind::locate, parentOf(p)).files.append(p);
            else intentFor(Kind::enter, p);
            continue;
        }
        const QByteArray parent = parentOf(p);
        if (::stat(parent.constData(), &st) == 0 && S_ISDIR(st.st_mode)) intentFor(Kind::locate, parent);
    }
    return out;
}

void handleOpen(AppHooks& hooks, const QList<QByteArray>& paths, bool ensureWindow, RevealMode mode) {
    const QList<RevealIntent> intents =
        mode == RevealMode::open ? QList<RevealIntent>{RevealIntent::of(paths)}
                                 : RevealIntent::ofItems(paths, mode == RevealMode::folders);
    // Leaving before wait() means a request that resolves to nothing doesn't displace one already
    // pending.
    if (intents.isEmpty() || intents.first().kind == RevealIntent::Kind::none) return;
    auto wait = [&] {
        hooks.pending = paths;
        hooks.pendingMode = static_cast<int>(mode);
    };
    if (!hooks.active) return wait();
    if (ensureWindow && hooks.bringMainWindowForward && !hooks.bringMainWindowForward()) return wait();
    auto* state = qobject_cast<BrowserState*>(hooks.active.data());
    if (!state) return;
    bool first = true;
    for (const RevealIntent& intent : intents) {
        // The first intent uses up the active pane even if that is null; later ones open their own
        // tabs.
        PaneState* pane = first ? state->activePane() : tabs::newTab(*state, intent.folder);
        first = false;
        if (!pane) continue;
        if (intent.kind == RevealIntent::Kind::enter) {
            pane->navigate(intent.folder, {.pushHistory = true, .restoreMemory = false});
        } else {
            if (pane->search().isActive()) pane->search().exit();
            pane->navigateSelecting(intent.folder, intent.files);
        }
    }
    if (mode == RevealMode::properties) {
        state->viewPrefs().setRightPaneMode(RightPaneMode::info);
        state->viewPrefs().setRightPaneVisible(true);
    }
    if (hooks.activateApplication) hooks.activateApplication();
}

}  // namespace brindlex
