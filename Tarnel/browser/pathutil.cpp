// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path helpers.
#include "browser/pathutil.h"

#include <algorithm>

#include "browser/pathkey.h"
#include "platform/pathtext.h"
#include "platform/text.h"

namespace brindlex {

QByteArray standardizedPath(const QByteArray& path) {
    if (path.isEmpty()) return path;
    const std::string_view bytes(path.constData(), static_cast<size_t>(path.size()));
    return QByteArray::fromStdString(platform::standardizedPath(bytes));
}

QString standardizedPath(const QString& path) {
    // The text passes through UTF-8 both ways, so a file name that is not valid UTF-8 keeps its
    // bytes only in the byte overload.
    return QString::fromUtf8(standardizedPath(path.toUtf8()));
}

bool samePlace(const QByteArray& a, const QByteArray& b) {
    // Standardising has to come first: "/private/x/../tmp/a" has no prefix to fold until it has
    // become "/private/tmp/a", whose key is "/tmp/a".
    return pathKey(standardizedPath(a)) == pathKey(standardizedPath(b));
}

QByteArray parentPath(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    qsizetype slash = p.lastIndexOf('/');
    // A slash at 0 means "/" or an item such as "/a", and both give "/". No slash at all, as in
    // "a" or an empty path, gives ".".
    if (slash <= 0) return slash == 0 ? QByteArray("/") : QByteArray(".");
    return p.left(slash);
}

QByteArray lastComponent(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    if (p == "/") return QByteArray();
    qsizetype slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QByteArray childPath(const QByteArray& folder, const QByteArray& name) {
    QByteArray out = folder;
    // An empty folder does not end with a slash either, so it yields "/name".
    if (!out.endsWith('/')) out += '/';
    out += name;
    return out;
}

QString pathText(const QByteArray& path) {
    return QString::fromStdString(platform::losslessPathText(std::string_view(path.constData(), static_cast<size_t>(path.size()))));
}

QByteArray pathBytes(const QString& text) {
    return QByteArray::fromStdString(platform::losslessPathBytes(text.toUtf8().toStdString()));
}

}  // namespace brindlex
