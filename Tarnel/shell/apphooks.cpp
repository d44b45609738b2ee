// SPDX-License-Identifier: GPL-3.0-or-later
// Reveal intents and the handling of open requests.
#include "shell/apphooks.h"

#include <sys/stat.h>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "shell/shelltasks.h"

namespace brindlex {

namespace {

QByteArray parentOf(const QByteArray& path) {
    int slash = path.lastIndexOf('/');
    if (slash <= 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

// /private/var, /private/tmp and /private/etc compare as /var, /tmp, /etc.
QByteArray folded(const QByteArray& path) {
    for (const char* top : {"/private/var", "/private/tmp", "/private/etc"}) {
        QByteArray t(top);
        if (path == t || path.startsWith(t + '/')) return path.mid(8);
    }
    return path;
}

ShellTasks* gTasks = nullptr;

}  // namespace

ShellTasks& shellTasks() {
    static ShellTasks none;
    return gTasks ? *gTasks : none;
}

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
    const QByteArray key = folded(intent.folder);
    for (const QByteArray& f : files)
        if (folded(parentOf(f)) == key) intent.files.append(f);
    return intent;
}

void handleOpen(AppHooks& hooks, const QList<QByteArray>& paths, bool ensureWindow) {
    const RevealIntent intent = RevealIntent::of(paths);
    if (intent.kind == RevealIntent::Kind::none) return;
    if (!hooks.active) {
        hooks.pending = paths;
        return;
    }
    if (ensureWindow && hooks.bringMainWindowForward && !hooks.bringMainWindowForward()) {
        hooks.pending = paths;
        return;
    }
    auto* state = qobject_cast<BrowserState*>(hooks.active.data());
    if (!state) return;
    PaneState* pane = state->activePane();
    if (intent.kind == RevealIntent::Kind::enter) {
        pane->navigate(intent.folder, {.pushHistory = true, .restoreMemory = false});
    } else {
        if (pane->search().isActive()) pane->search().exit();
        pane->navigateSelecting(intent.folder, intent.files);
    }
    if (hooks.activateApplication) hooks.activateApplication();
}

}  // namespace brindlex
