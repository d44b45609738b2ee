// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/placement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QString>
#include <QUuid>

#include "browser/filelister.h"
#include "browser/pathutil.h"
#include "platform/fs.h"
#include "platform/pathtext.h"

namespace brindlex {

namespace {
// Picks names that are free in a folder and renames items onto names only when nothing holds them.
// A name is split into base and extension, rebuilt with a marker or number through fittedName, and
// tested against `avoiding` and the disk. The test only chooses: the caller's exclusive step must
// still expect the name to be taken a moment later. Names stay raw bytes and become filesystem
// paths only at the platform calls.
std::filesystem::path fsPath(const QByteArray& p) { return std::filesystem::path(p.toStdString()); }
}  // namespace

bool itemExists(const QByteArray& path) {
    struct stat st;
    // Any failed lookup counts as absent, not just ENOENT.
    return platform::fsSyscalls().fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

OpStatus renameExclusive(const QByteArray& from, const QByteArray& to) {
    platform::FsResult r = platform::renameExclusive(fsPath(from), fsPath(to));
    if (r) return OpStatus::success();
    return OpStatus::failure(FileOpError::posix(r.err));
}

OpStatus renameKeepingACL(const QByteArray& from, const QByteArray& to) { return renameExclusive(from, to); }

namespace FileOps {

std::pair<QByteArray, QByteArray> splitName(const QByteArray& name) {
    // Latin-1 maps every byte to one character and back, so the shared rule
    // sees the dots of any name, UTF-8 or not.
    QByteArray ext = FileLister::pathExtension(QString::fromLatin1(name)).toLatin1();
    if (ext.isEmpty()) return {name, {}};
    // The extra 1 drops the dot: "a.tar.gz" has 8 bytes and the extension "gz" 2, so the base is
    // the first 5, "a.tar".
    return {name.left(name.size() - ext.size() - 1), ext};
}

QByteArray fittedName(const QByteArray& stem, const QByteArray& decoration, const QByteArray& ext) {
    return QByteArray::fromStdString(platform::fittedName(stem.toStdString(), decoration.toStdString(), ext.toStdString()));
}

QByteArray uniqueURL(const QByteArray& folder, const QByteArray& name) {
    return childPath(folder, uniqueURL(folder, name, {}));
}

QByteArray uniqueURL(const QByteArray& folder, const QByteArray& name, const std::set<QByteArray>& avoiding,
                     const QByteArray& marker) {
    auto [base, ext] = splitName(name);
    for (long long n = 1;; ++n) {
        QByteArray candidate;
        // Only this first unmarked try bypasses fittedName. The number starts at 2, since n == 1
        // is the plain name or the bare marker.
        if (n == 1 && marker.isEmpty()) candidate = name;  // the name asked for, as it is
        else candidate = fittedName(base, n == 1 ? marker : marker + ' ' + QByteArray::number(n), ext);
        if (avoiding.count(candidate)) continue;
        if (!itemExists(childPath(folder, candidate))) return candidate;
    }
}

QByteArray hiddenTemporary(const QByteArray& folder, const char* word) {
    return childPath(folder, QByteArray(".bx-") + word + '-' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}

}  // namespace FileOps

}  // namespace brindlex
