// SPDX-License-Identifier: GPL-3.0-or-later
// Path keys.
#include "browser/pathkey.h"

namespace brindlex {

namespace {

// The number of leading characters to drop: 8 ("/private") or 0.
template <class S, class L>
qsizetype foldedPrefix(const S& path, L literal) {
    // The trailing slash is part of the test, so "/private" itself and "/privateer/x" leave here
    // unchanged.
    if (!path.startsWith(literal("/private/"))) return 0;
    for (const char* word : {"var", "tmp", "etc"}) {
        S exact = literal("/private/") + literal(word);
        // The word must end the path or be followed by a slash, which rules out "/private/varx".
        // Dropping 8 characters keeps the second slash: "/private/tmp/a" becomes "/tmp/a".
        if (path == exact || path.startsWith(exact + literal("/"))) return 8;
    }
    return 0;
}

}  // namespace

QByteArray pathKey(const QByteArray& path) {
    qsizetype n = foldedPrefix(path, [](const char* s) { return QByteArray(s); });
    return n ? path.mid(n) : path;
}

QString pathKey(const QString& path) {
    qsizetype n = foldedPrefix(path, [](const char* s) { return QString::fromLatin1(s); });
    return n ? path.mid(n) : path;
}

}  // namespace brindlex
