// SPDX-License-Identifier: GPL-3.0-or-later
// Opening files through QDesktopServices, else xdg-open.
#include "platform/opener.h"

#include <QDesktopServices>
#include <QGuiApplication>

#include "platform/pathtext.h"
#include "platform/spawn.h"

namespace platform {

QUrl urlToOpen(const QByteArray& path) {
    // Built from the bytes: a name that is not UTF-8 keeps its escapes
    // ("caf%E9.txt"), where a QString would have replaced the byte.
    const std::string uri = fileUriOfPath(std::string_view(path.constData(), static_cast<size_t>(path.size())));
    return QUrl::fromEncoded(QByteArray::fromStdString(uri), QUrl::StrictMode);
}

bool openWithDefault(const QByteArray& path) {
    if (path.isEmpty() || path[0] != '/') return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QDesktopServices::openUrl(urlToOpen(path)))
        return true;
    // A platform without desktop services (offscreen, minimal): xdg-open
    // itself, the path's bytes as its one argument.
    const auto opener = findExecutable("xdg-open");
    if (!opener) return false;
    return spawnDetached(*opener, {path.toStdString()}).ok();
}

}  // namespace platform
