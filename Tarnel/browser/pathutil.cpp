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
    return QString::fromUtf8(standardizedPath(path.toUtf8()));
}

bool samePlace(const QByteArray& a, const QByteArray& b) {
    return pathKey(standardizedPath(a)) == pathKey(standardizedPath(b));
}

QByteArray parentPath(const QByteArray& path) {
    QByteArray p = standardizedPath(path);
    qsizetype slash = p.lastIndexOf('/');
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
    if (!out.endsWith('/')) out += '/';
    out += name;
    return out;
}

QString pathText(const QByteArray& path) {
    const std::string_view bytes(path.constData(), static_cast<size_t>(path.size()));
    if (!path.startsWith('%') && platform::isValidUtf8(bytes)) return QString::fromUtf8(path);
    std::string out("%");
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        bool valid = true;
        const size_t n = platform::decodeUtf8At(bytes, i, c, &valid);
        if (valid && bytes[i] != '%') {
            out.append(bytes.data() + i, n);
        } else {
            // Each byte of an invalid sequence on its own.
            for (size_t k = 0; k < (valid ? n : std::max<size_t>(n, 1)); ++k)
                platform::appendPercentEscape(out, static_cast<unsigned char>(bytes[i + k]));
        }
        i += std::max<size_t>(n, 1);
    }
    return QString::fromStdString(out);
}

QByteArray pathBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.startsWith('%')) return utf8;
    const std::string_view encoded(utf8.constData() + 1, static_cast<size_t>(utf8.size() - 1));
    return QByteArray::fromStdString(*platform::percentDecoded(encoded, platform::BadEscapes::keep));
}

}  // namespace brindlex
