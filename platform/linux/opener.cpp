// SPDX-License-Identifier: GPL-3.0-or-later
// Opening files through QDesktopServices, else xdg-open.
#include "platform/opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include "platform/spawn.h"

namespace platform {

bool openWithDefault(const QByteArray& path) {
    if (path.isEmpty() || path[0] != '/') return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path))))
        return true;
    // A platform without desktop services (offscreen, minimal): xdg-open
    // itself, the path as its one argument.
    const auto opener = findExecutable("xdg-open");
    if (!opener) return false;
    return spawnDetached(*opener, {path.toStdString()}).ok();
}

}  // namespace platform
