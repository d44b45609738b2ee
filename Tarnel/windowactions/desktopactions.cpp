// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/desktopactions.h"

#include <algorithm>
#include <set>

#include <QFile>
#include <QThreadPool>

#include "common/mainthread.h"
#include "platform/apps.h"
#include "platform/opener.h"

namespace brindlex {

namespace {

// Opens files, starts applications and builds the open-with lists, turning the platform's
// application records into AppEntry values. Opening a path goes through the replaceable function
// members, while openWith always launches on the pool. Launch jobs own copies of their arguments,
// and their outcome is not passed back to the caller.
AppEntry entryOf(const platform::DesktopApp& app) { return {app.id, app.name, app.icon}; }

// Launches run here: a program looked up on a dead mount blocks its thread,
// not the window, and not the next launch either.
QThreadPool& launchPool() {
    static QThreadPool* pool = makeLifetimePool("brindlex.launch", 4);
    return *pool;
}

}  // namespace

DesktopActions::DesktopActions()
    : openFile([](const QByteArray& path) { return platform::openWithDefault(path); }),
      launchApplication([](const QString& id) { launchPool().start([id] { platform::launch(id, {}); }); }) {}

void DesktopActions::open(const QByteArray& path) {
    // An installed application starts, as from the desktop's menus; any
    // other desktop entry is a file like the rest.
    if (platform::isInstalledApplicationEntry(path)) {
        // The desktop ID is taken from the entry's file name: /usr/share/applications/foo.desktop
        // gives foo.desktop. Without a slash lastIndexOf returns -1, and the whole path is used.
        const QString id = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
        if (launchApplication) launchApplication(id);
        return;
    }
    if (openFile) openFile(path);
}

void DesktopActions::openWith(const QList<QByteArray>& paths, const QString& appId) {
    if (appId.isEmpty() || paths.isEmpty()) return;
    // Converted before the job is queued and then moved into it, so the job does not depend on the
    // caller's list.
    std::vector<std::string> files;
    for (const QByteArray& p : paths) files.push_back(p.toStdString());
    launchPool().start([appId, files = std::move(files)] { platform::launch(appId, files); });
}

QList<AppEntry> DesktopActions::applicationsToOpen(const QByteArray& path) {
    const auto fallback = platform::defaultApplicationToOpen(path);
    QList<AppEntry> others;
    std::set<QString> seen;
    // Counts the default as already listed, so the loop skips it. For the others, insert reports
    // true only for the first entry with an ID.
    if (fallback) seen.insert(fallback->id);
    for (const platform::DesktopApp& app : platform::applicationsToOpen(path))
        if (seen.insert(app.id).second) others.append(entryOf(app));
    const QCollator collator = platform::listCollator();
    // Only the others are sorted; the default goes in front of them afterwards, whatever its name.
    // The stable sort keeps the platform's order among equal names.
    std::stable_sort(others.begin(), others.end(),
                     [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
    QList<AppEntry> out;
    if (fallback) out.append(entryOf(*fallback));
    out.append(others);
    return out;
}

QList<AppEntry> DesktopActions::allApplications() {
    QList<AppEntry> out;
    for (const platform::DesktopApp& app : platform::allApplications()) out.append(entryOf(app));
    return out;
}

std::optional<QString> DesktopActions::defaultApplication(const QByteArray& path) {
    if (auto app = platform::defaultApplicationToOpen(path)) return app->id;
    return std::nullopt;
}

void DesktopActions::openInTerminal(const QByteArray& folder) { platform::openInTerminal(folder.toStdString()); }

void DesktopActions::reveal(const QList<QByteArray>& paths) {
    // An unset hook makes this a no-op; calling an empty std::function would throw.
    if (revealHook) revealHook(paths);
}

void DesktopActions::openFolder(const QByteArray& folder) {
    if (openFolderHook) openFolderHook(folder);
}

}  // namespace brindlex
