// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path helpers.
#include "browser/pathutil.h"

#include <algorithm>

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
    static const char* hex = "0123456789ABCDEF";
    QByteArray out("%");
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        bool valid = true;
        const size_t n = platform::decodeUtf8At(bytes, i, c, &valid);
        if (valid && bytes[i] != '%') {
            out.append(bytes.data() + i, static_cast<qsizetype>(n));
        } else {
            // Each byte of an invalid sequence on its own.
            for (size_t k = 0; k < (valid ? n : std::max<size_t>(n, 1)); ++k) {
                const auto b = static_cast<unsigned char>(bytes[i + k]);
                out += '%';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
        i += std::max<size_t>(n, 1);
    }
    return QString::fromUtf8(out);
}

QByteArray pathBytes(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (!utf8.startsWith('%')) return utf8;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    QByteArray out;
    for (qsizetype i = 1; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size() && digit(utf8[i + 1]) >= 0 && digit(utf8[i + 2]) >= 0) {
            out += static_cast<char>(digit(utf8[i + 1]) * 16 + digit(utf8[i + 2]));
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace brindlex
