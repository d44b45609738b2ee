// Lexical helpers for the byte paths that the browser records carry. None of
// them touches the disk or resolves links.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindlex {

// The path with "." components removed, ".." resolved lexically, repeated
// slashes collapsed and no trailing slash (except for "/"). An empty path
// stays empty; a relative path stays relative.
QByteArray standardizedPath(const QByteArray& path);
QString standardizedPath(const QString& path);

// The standardised path without its last component ("/" for "/" and for
// items directly below it).
QByteArray parentPath(const QByteArray& path);

// The last component of the standardised path ("" for "/").
QByteArray lastComponent(const QByteArray& path);

// folder + "/" + name, without doubling the slash after "/".
QByteArray childPath(const QByteArray& folder, const QByteArray& name);

}  // namespace brindlex
