// SPDX-License-Identifier: GPL-3.0-or-later
// What a typed path resolved to, as the path bar and the go-to sheet hand it
// to the window: a folder to enter, a file to select in its folder, a path
// that leads nowhere, or nothing typed. Paths are the file system's bytes.
#pragma once

#include <QByteArray>

namespace brindlex {

struct PathResolution {
    enum class Kind { folder, file, notFound, empty };
    Kind kind = Kind::empty;
    QByteArray folder;  // folder: the folder; file: the folder that holds it
    QByteArray file;    // file: the file
    QByteArray url;     // notFound: the path as resolved

    static PathResolution toFolder(QByteArray f) { return {Kind::folder, std::move(f), {}, {}}; }
    static PathResolution toFile(QByteArray parent, QByteArray f) { return {Kind::file, std::move(parent), std::move(f), {}}; }
    static PathResolution notFoundAt(QByteArray u) { return {Kind::notFound, {}, {}, std::move(u)}; }
    static PathResolution nothing() { return {}; }
    bool operator==(const PathResolution&) const = default;
};

}  // namespace brindlex
