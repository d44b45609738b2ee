// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/desktopactions.h"

#include <algorithm>
#include <set>

#include <QFile>

#include "platform/apps.h"
#include "platform/opener.h"

namespace brindlex {

namespace {

AppEntry entryOf(const platform::DesktopApp& app) { return {app.id, app.name, app.icon}; }

// The lower-cased extension of a path's last component, empty for none.
QString extensionKey(const QByteArray& path) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot + 1 >= name.size()) return {};
    return QString::fromUtf8(name.mid(dot + 1)).toLower();
}

}  // namespace

DesktopActions::DesktopActions() : openFile([](const QByteArray& path) { return platform::openWithDefault(path); }) {}

void DesktopActions::open(const QByteArray& path) {
    if (openFile) openFile(path);
}

void DesktopActions::openWith(const QList<QByteArray>& paths, const QString& appId) {
    const auto app = platform::applicationForId(appId);
    if (!app || paths.isEmpty()) return;
    std::vector<std::string> files;
    for (const QByteArray& p : paths) files.push_back(p.toStdString());
    platform::launch(QFile::encodeName(app->path).toStdString(), files);
}

QList<AppEntry> DesktopActions::applicationsToOpen(const QByteArray& path) {
    const QString key = extensionKey(path);
    if (!key.isEmpty())
        if (auto it = appsCache_.constFind(key); it != appsCache_.constEnd()) return *it;

    const auto fallback = platform::defaultApplicationToOpen(path);
    QList<AppEntry> others;
    std::set<QString> seen;
    if (fallback) seen.insert(fallback->id);
    for (const platform::DesktopApp& app : platform::applicationsToOpen(path))
        if (seen.insert(app.id).second) others.append(entryOf(app));
    const QCollator collator = platform::listCollator();
    std::stable_sort(others.begin(), others.end(),
                     [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
    QList<AppEntry> out;
    if (fallback) out.append(entryOf(*fallback));
    out.append(others);
    if (!key.isEmpty()) appsCache_.insert(key, out);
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
    if (revealHook) revealHook(paths);
}

void DesktopActions::openFolder(const QByteArray& folder) {
    if (openFolderHook) openFolderHook(folder);
}

}  // namespace brindlex
