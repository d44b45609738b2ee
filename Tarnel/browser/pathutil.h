// SPDX-License-Identifier: GPL-3.0-or-later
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
// Whether two paths name one place: standardised, then compared by their
// path keys (browser/pathkey.h).
bool samePlace(const QByteArray& a, const QByteArray& b);

// The standardised path without its last component ("/" for "/" and for
// items directly below it).
QByteArray parentPath(const QByteArray& path);

// The last component of the standardised path ("" for "/").
QByteArray lastComponent(const QByteArray& path);

// folder + "/" + name, without doubling the slash after "/".
QByteArray childPath(const QByteArray& folder, const QByteArray& name);

// The text form of a path in the state files (platform::losslessPathText),
// which keeps every byte. Absolute paths begin with "/", so the plain and
// the escaped form never meet.
QString pathText(const QByteArray& path);
// The bytes of a path text; pathBytes(pathText(p)) == p for every p.
QByteArray pathBytes(const QString& text);

}  // namespace brindlex
